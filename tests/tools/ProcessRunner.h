// ProcessRunner: starts a program as the tests' user would, with its own
// environment and working folder, and collects what it printed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tooltest {

struct RunResult {
    int status = -1;      // the exit code, or -1 when it did not exit
    int signal = 0;       // the signal that ended it, or 0
    pid_t pid = 0;
    std::string out;      // stdout
    std::string err;      // stderr
};

struct RunOptions {
    // Variables set (a value) or removed (nullopt) on top of the tests' own
    // environment; SOURCE_DATE_EPOCH is removed unless given here.
    std::map<std::string, std::optional<std::string>> environment;
    std::string workingFolder; // empty: the tests' own
    bool terminal = false;     // stdout and stderr on a pseudo-terminal
};

// Runs argv[0] (a path) with the arguments and waits for it. Output goes
// through files in folder, which must exist.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& folder, const RunOptions& options = {});

} // namespace tooltest
