// WriteGuard: while one lives, everything that the code under test creates,
// opens for writing, changes or deletes must lie inside the guard's folder
// (the folder itself included). Anything else aborts the process with a
// report, which libFuzzer keeps as a crash.
//
// It works through the linker: the fuzz targets are linked with --wrap for
// fopen, mkdir, chmod, unlink and rmdir, so every call of those in the
// target's own objects (the stub's code among them) passes through here.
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
