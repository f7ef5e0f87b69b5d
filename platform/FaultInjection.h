// SPDX-License-Identifier: Zlib
// Making system calls fail, for tests (FaultInjection.cpp is compiled into
// test programs and the test build of the stub, never into the shipped
// stub). Every entry of the system-call table (SystemCalls.h) is counted,
// and the Nth call of one kind can be made to fail as the system would
// fail it.
#pragma once

#include <stdint.h>

#include "platform/FileSystem.h"

enum SystemCallKind {
    CALL_OPEN,
    CALL_CREATE,
    CALL_READ,
    CALL_WRITE,
    CALL_CLOSE,
    CALL_QUERY,
    CALL_STAT,
    CALL_MKDIR,
    CALL_RMDIR,
    CALL_DELETE,
    CALL_OPENDIR,
    CALL_CHMOD,
    CALL_SPACE,
    CALL_TEMP,
    CALL_SPAWN,
    CALL_KIND_COUNT
};

// "open", "create", ...: the name of a kind; null outside the table.
const char* GetSystemCallName(int kind);

// The kind of a name; -1 for none.
int FindSystemCall(const char* name);

// From now on every call is counted (the counts start at 0) and passed on
// to the real call, or to a failure set with FailCall.
void StartCountingCalls();

// The calls of kind made since StartCountingCalls.
uint64_t GetCallCount(int kind);

// Makes call number nth (from 1) of kind fail, with why where the call
// tells a cause (open, create, write). Counting starts if it has not.
void FailCall(int kind, uint64_t nth, FileFailure why = FILE_FAILED);

// The real calls again, nothing counted.
void StopCountingCalls();

// For a test build of the stub: SFX_FAULT="<kind>:<n>[:full|:missing]"
// makes that call fail (spawn:<n>:elevation: as a program that asks for
// administrator rights fails to start directly); SFX_CALL_COUNTS=<path> writes "<kind> <count>"
// lines to path when the process exits. Does nothing without them.
void InstallFaultsFromEnvironment();
