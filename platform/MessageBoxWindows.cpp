// SPDX-License-Identifier: Zlib
#include "platform/MessageBox.h"

#include <windows.h>

#include "platform/WideText.h"

void ShowErrorBox(const char* text, const char* caption)
{
    wchar_t* wideText = ToWideCopy(text);
    wchar_t* wideCaption = ToWideCopy(caption);
    // The wide box needs both conversions; if either gives null, the original bytes go to
    // MessageBoxA, so the failure is still shown.
    if (wideText && wideCaption)
        MessageBoxW(nullptr, wideText, wideCaption, MB_OK | MB_ICONERROR);
    else
        MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR);
    operator delete(wideText);
    operator delete(wideCaption);
}
