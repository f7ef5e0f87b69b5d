// SPDX-License-Identifier: Zlib
// The stub's own arguments, to pass on to the setup program, and the
// quoting they need on their way to a batch file. The target's own part is
// in CommandLinePosix.cpp and CommandLineWindows.cpp; the splitting and
// quoting are the same on both (CommandLine.cpp).
#pragma once

#include <stddef.h>

#include "platform/Process.h"

// POSIX: keeps main()'s arguments for GetOwnArguments (StubStartPosix.cpp
// calls it first). Windows: nothing; the system keeps the command line.
void RecordOwnArguments(int argc, char** argv);

// Sets request->m_arguments or m_argv to the stub's own arguments, as they
// were given. Windows: m_arguments, the text of GetCommandLineW after the
// program's name and the blanks that follow it, unchanged, as UTF-8 (the
// name ends at the first blank outside quotes; quotes in it only group).
// POSIX: m_argv, argv[1..] and the null that ends them. The texts stay
// valid until the process ends. False when they cannot be read (Windows: a
// command line that is no UTF-16, or no memory).
bool GetOwnArguments(CStartRequest* request);

// The first argument of text, a command line's arguments split as the C
// runtime of a Windows program splits them (blanks separate arguments
// outside quotes; a quote opens or closes quoting; 2n backslashes before a
// quote are n backslashes, 2n+1 are n and a literal quote; inside quotes
// two quotes are one literal quote; other backslashes are literal). Writes
// the argument, terminated, into argument (room for strlen(text) + 1
// bytes) and returns the text after it, or null when text holds no more
// argument.
const char* SplitArgument(const char* text, char* argument);

// The length of argument as it goes on a batch file's command line through
// the command interpreter, written into quoted unless that is null (no
// terminator written). An argument is quoted when it is empty, ends with a
// backslash or holds anything but ASCII letters, digits and #$*+-./:?@\_
// (or a C1 control); inside quotes a quote is doubled, the backslashes
// before it and before the closing quote are doubled, and each % is
// written %%cd:~,% so that no %NAME% is expanded. An argument with a
// carriage return or line feed cannot be passed: BATCH_ARGUMENT_REFUSED.
const size_t BATCH_ARGUMENT_REFUSED = size_t(-1);
size_t QuoteBatchArgument(const char* argument, char* quoted);

// The batch file's part of the command line for arguments (a Windows
// command line's arguments, SplitArgument's form): each argument quoted
// by QuoteBatchArgument, each after one space, in a new buffer that the
// caller frees with delete[]. Null when one of them cannot be passed
// (*refused set) or memory runs out (*refused clear).
char* MakeBatchArguments(const char* arguments, bool* refused);
