// SPDX-License-Identifier: Zlib
// SetupReport: what the sample setup program (examples/setup) wrote to
// $SFX_SETUP_REPORT: its own path, its current directory, its arguments,
// and every file below that directory with size and CRC-32.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "harness/FileTree.h"

namespace sfxtest {

struct SetupReport {
    bool exists = false;
    int runs = 0;           // "setup" lines: one per start of the program
    std::string program;    // argv[0] of the last run
    std::string cwd;
    int argc = -1;
    std::vector<std::string> args;
    Tree files;             // the files, '/' separated, from the cwd
    std::set<std::string> dirs;
    bool complete = false;  // the last line is "end"
    std::string text;

    // The files and the folders together, as SnapshotTree shows a tree.
    Tree AsTree() const;
};

// The report in text; each start of the program begins a new report.
SetupReport ParseSetupReport(const std::string& text);
// The report at path; exists is false when there is none.
SetupReport ReadSetupReport(const std::string& path);

} // namespace sfxtest
