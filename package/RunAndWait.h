// SPDX-License-Identifier: Zlib
// Starting the setup program.
#pragma once

#include "platform/Process.h"

// Starts the program at path, in the current directory and with the
// stub's environment, and waits until it has ended (on POSIX, and what it
// left running in its process group, up to ten seconds; ChildSignals.h).
// name is the program's path from the current directory (by default its
// file name): a batch program is started by it. It gets no arguments, or,
// with passArguments, the stub's own (CommandLine.h). A program that asks
// for administrator rights is started through the system's prompt for
// them. Throws a CError "Can not execute <path>" when it cannot be
// started, and "Can not pass the arguments to <path>." when an argument
// cannot reach a batch program as it was given. Returns how it ended.
CProgramEnd RunAndWait(const char* path, const char* name = nullptr, bool passArguments = false);
