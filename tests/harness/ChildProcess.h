// SPDX-License-Identifier: Zlib
// ChildProcess: starts a program from a test as its user would, with its
// own environment, working folder and captured output, and reports how it
// ended. posix_spawn (forkpty for a terminal) on POSIX, CreateProcessA on
// Windows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sfxtest {

// Sets name=value in this process's environment; children started from now
// on inherit it.
void SetEnvironment(const std::string& name, const std::string& value);

// Points the temporary directory at folder for this process and for every
// child started from now on: TMPDIR on POSIX, TMP and TEMP on Windows.
void SetTempDirectory(const std::string& folder);

// A path that CMake wrote into the build (a $<TARGET_FILE:...>), as the
// running program must spell it. A Windows build made on a POSIX host runs
// under Wine, which shows the host's root as drive Z:.
std::string BuildPath(const std::string& path);

struct RunOptions {
    // Variables set (a value) or removed (nullopt) on top of this process's
    // environment.
    std::map<std::string, std::optional<std::string>> environment;
    // Inherited "NAME=value" entries that begin with one of these are left
    // out ("TMP=" drops TMP alone, "WINE" every WINE... variable).
    std::vector<std::string> droppedPrefixes;
    std::string workingFolder; // empty: the test's own
    // stdout and stderr go to files in this folder, which must exist, and
    // are read into the result; stdin is the null device. Empty: the child
    // shares the test's own streams.
    std::string logFolder;
    bool keepLogs = false;     // leave the log files in place (else removed)
    bool terminal = false;     // POSIX: stdout and stderr on a pseudo-terminal, read into out
    int timeoutSeconds = 0;    // Wait kills the child after this long; 0: no limit
};

// How a child ended.
struct ChildResult {
    bool started = false;  // false: the program could not be started
    bool exited = false;   // it returned or called exit; code holds the code
    int code = -1;         // the exit code, -1 when it did not exit
    int signal = 0;        // POSIX: the signal that ended it, else 0
    bool timedOut = false; // killed after RunOptions::timeoutSeconds
    long pid = 0;
    std::string out;       // stdout, when captured
    std::string err;       // stderr, when captured
    std::string outPath;   // the log files, when kept
    std::string errPath;
};

// A child that runs while the test goes on. A child still running when the
// object goes is killed and reaped.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (a path, or a name looked up in PATH) with the rest of
    // argv as its arguments; false when it cannot be started.
    bool Start(const std::vector<std::string>& argv, const RunOptions& options = {});
    long Pid() const { return m_pid; }
    // Changes the time limit of Wait (0: none).
    void SetTimeout(int seconds) { m_options.timeoutSeconds = seconds; }
    // Whether the child has not ended yet.
    bool Running();
    // Waits for the end (at most options.timeoutSeconds) and collects the
    // output.
    ChildResult Wait();
    // POSIX: sends signalNumber to the child. Windows: not available, false.
    bool Signal(int signalNumber);
    // Waits until path exists; false when the child ends first or after
    // seconds have passed.
    bool WaitForFile(const std::string& path, int seconds);

private:
    void Collect();

    RunOptions m_options;
    long m_pid = -1;
    intptr_t m_handle = -1; // Windows: the process handle; POSIX: the pty
    bool m_reaped = false;
    ChildResult m_result;
};

// Starts argv as ChildProcess::Start does and waits for its end.
ChildResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

} // namespace sfxtest
