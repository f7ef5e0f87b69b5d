// SPDX-License-Identifier: Zlib
// Starting a program and waiting for it. Each target has its own
// implementation file (ProcessPosix.cpp, ProcessWindows.cpp).
#pragma once

#include <stdint.h>

struct CStartRequest {
    const char* m_path;        // the program's full path
    const char* m_name;        // its path from the current directory
    const char* m_arguments;   // Windows: the command line's text after the program's name; null for none
    const char* const* m_argv; // POSIX: the arguments after the program's name, null-ended; null for none
};

struct CStartedProcess {
    intptr_t m_handle; // Windows: the process handle; POSIX: the process id
    uint32_t m_id;
};

enum StartResult {
    START_OK,
    START_FAILED,
    START_NEEDS_ELEVATION, // Windows: the program asks for administrator rights
    START_BAD_ARGUMENT     // Windows: an argument cannot reach a batch file as it is
};

// How a waited-for program ended.
struct CProgramEnd {
    bool m_exited;  // it ended by itself, with m_exitCode
    int m_exitCode; // its exit code (Windows: the 32 bits as an int); -1 when it did not exit by itself
    int m_signal;   // POSIX: the signal that ended it; 0 when none
};

// Starts the program in the current directory, with the stub's
// environment. On POSIX it runs in a process group of its own, with every
// signal's default action; a program that cannot be executed is not
// started. On Windows a .bat or .cmd program runs through the system's
// command interpreter by its name from the current directory, so that
// nothing in the folder's path is read as part of a command; its
// arguments are split as a C runtime would and each quoted for the
// interpreter (CommandLine.h), and one that cannot be passed so (a line
// break) gives START_BAD_ARGUMENT with nothing started. A program
// that asks for administrator rights gives START_NEEDS_ELEVATION; the
// caller may then start it elevated.
StartResult StartProgram(const CStartRequest& request, CStartedProcess* process);

// Starts the program through the system's prompt for administrator rights
// (Windows: ShellExecuteEx with "runas"), in the current directory.
StartResult StartElevated(const CStartRequest& request, CStartedProcess* process);

// Waits until the program has ended, releases it and tells how it ended.
CProgramEnd WaitForProgram(CStartedProcess* process);
