// SPDX-License-Identifier: Zlib
// WriteGuard: while one lives, everything that the code under test creates,
// opens for writing, writes, changes or deletes must lie inside the guard's
// folder (the folder itself included), and it starts no program. Anything
// else aborts the process with a report, which libFuzzer keeps as a crash.
//
// It works at two levels. The stub's own calls go through the platform's
// system-call table (platform/SystemCalls.h): the guard puts checking
// entries in front of the real ones, resolving a call made relative to an
// open folder, or on an open file, through the folder or file the handle
// stands for. Beneath that, the fuzz targets are linked with --wrap for
// fopen, mkdir, chmod, unlink and rmdir, so that a call of those that
// bypasses the table, anywhere in the target's objects, is checked too.
#pragma once

#include <string>

namespace fuzz {

class WriteGuard {
public:
    explicit WriteGuard(const std::string& folder);
    ~WriteGuard();

    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
};

} // namespace fuzz
