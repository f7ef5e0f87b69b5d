// SPDX-License-Identifier: Zlib
// Shows the progress window as the stub does, for progress-window.sh, and
// tells on stdout where it is, one line at a time:
//
//   shown L T R B        the window's screen rectangle, once it shows
//   button L T R B       its Cancel button's
//   colours HHHHHH FFFFFF TTTTTT  the bar's fill, its empty part, the text
//   dpi N                the window's dots per inch
//   cancelled | timeout  how the wait ended
//   retry | cancel       the answer to the missing-volume box (ask)
//
// Usage: ProgressProbe MODE TITLE ENTRY [MESSAGE], where MODE is
//   show   the bar half full until the user cancels (30 s at most)
//   close  the same, and the probe itself posts WM_CLOSE once it shows
//   quick  work that ends after 0.2 s, before the window would show
//   ask    the window, then the missing-volume box with MESSAGE
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "platform/ProgressWindow.h"
#include "platform/WideText.h"

namespace {

void PrintRect(const char* what, HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    printf("%s %ld %ld %ld %ld\n", what, rect.left, rect.top, rect.right, rect.bottom);
}

void PrintColour(COLORREF colour)
{
    printf(" %02x%02x%02x", GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// The window, found by its title as another program would find it.
HWND Describe(const char* title)
{
    wchar_t wide[256];
    ToWide(title, wide, 256);
    HWND window = FindWindowW(nullptr, wide);
    if (!window)
        return nullptr;
    PrintRect("shown", window);
    HWND button = FindWindowExW(window, nullptr, L"Button", nullptr);
    if (button)
        PrintRect("button", button);
    printf("colours");
    PrintColour(GetSysColor(COLOR_HIGHLIGHT));
    PrintColour(GetSysColor(COLOR_WINDOW));
    PrintColour(GetSysColor(COLOR_BTNTEXT));
    printf("\n");
    typedef UINT(WINAPI * DpiForWindow)(HWND);
    DpiForWindow dpiFor = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    printf("dpi %u\n", dpiFor ? dpiFor(window) : 0u);
    return window;
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    _setmode(_fileno(stdout), _O_BINARY); // lines end with a line feed alone
    if (argc < 4)
        return 2;
    const char* mode = argv[1];
    CProgressWindow progress;
    progress.Start(argv[2]);
    progress.SetEntry(argv[3]);
    DWORD start = GetTickCount();
    DWORD limit = strcmp(mode, "quick") == 0 ? 200 : 30000;
    bool described = false;
    while (GetTickCount() - start < limit) {
        if (progress.Update(50, 100)) {
            printf("cancelled\n");
            return 0;
        }
        if (progress.IsShown() && !described) {
            described = true;
            HWND window = Describe(argv[2]);
            if (strcmp(mode, "close") == 0 && window)
                PostMessageW(window, WM_CLOSE, 0, 0);
            if (strcmp(mode, "ask") == 0) {
                printf("asking\n");
                CProgressWindow::Answer answer = progress.AskForMissingVolume(argc > 4 ? argv[4] : "");
                printf(answer == CProgressWindow::RETRY ? "retry\n" : "cancel\n");
                return 0;
            }
        }
        Sleep(5);
    }
    if (progress.IsShown())
        printf("timeout\n");
    progress.Close();
    return 0;
}
