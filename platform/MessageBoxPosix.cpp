// SPDX-License-Identifier: Zlib
#include "platform/MessageBox.h"

#include "platform/Console.h"

// There is no box on POSIX: the message is the line the console gets.
void ShowErrorBox(const char* text, const char* caption)
{
    WriteConsoleMessage(text, caption);
}
