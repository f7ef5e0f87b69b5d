// SPDX-License-Identifier: Zlib
// The programs under test, as built: the packaging tool, the native stub
// and the sample setup program (paths given by the build), and how the
// tests run them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "harness/ChildProcess.h"

namespace tooltest {

inline const char* MkPackagePath() { return MKPACKAGE_PATH; }
inline const char* StubPath() { return SFX_STUB_PATH; }
inline const char* SetupPath() { return SFX_SETUP_PATH; }

// Runs argv[0] (a path) with the arguments and waits for it; stdout and
// stderr go through files in folder, which must exist. SOURCE_DATE_EPOCH
// is removed unless options set it.
inline sfxtest::ChildResult RunProgram(const std::vector<std::string>& argv, const std::string& folder,
                                       sfxtest::RunOptions options = {})
{
    options.environment.emplace("SOURCE_DATE_EPOCH", std::nullopt);
    options.logFolder = folder;
    return sfxtest::RunProgram(argv, options);
}

} // namespace tooltest
