// SPDX-License-Identifier: Zlib
// The one box of a failed run. Each target has its own implementation file
// (MessageBoxPosix.cpp, MessageBoxWindows.cpp).
#pragma once

// Windows: a modal box with no owner, the caption, the text (UTF-8) shown
// as it is, one OK button and the error icon. POSIX: one line on stderr,
// the caption, ": ", then the text, in which control characters and bytes
// that are not UTF-8 are written escaped (\x1b), so that no text can move
// the terminal's cursor or colour it; the line feeds of the message stay,
// and a line feed ends the line unless the text ends with one already.
void ShowErrorBox(const char* text, const char* caption);
