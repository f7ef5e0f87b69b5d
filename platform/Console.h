// SPDX-License-Identifier: Zlib
// The error message of a run that must show no box: one line where the
// person or script that started the stub reads it. Each target has its own
// implementation file (ConsolePosix.cpp, ConsoleWindows.cpp).
#pragma once

// Writes the caption, ": " and the text as one line (TerminalText.h: every
// control character and byte that is no UTF-8 escaped, the message's line
// feeds kept). Windows: to the standard error handle when there is one (a
// file or pipe gets UTF-8 with CR LF line ends, a console the characters),
// else to the console of the stub's parent, attached for it
// (AttachConsole(ATTACH_PARENT_PROCESS)). POSIX: to stderr. False when
// there is nowhere to write or the writing failed.
bool WriteConsoleMessage(const char* text, const char* caption);
