// Starting helper programs from tests, on both targets: posix_spawn and
// waitpid on POSIX, the runtime library's _spawnv and _cwait on Windows.
#pragma once

#include <stdint.h>
#include <string>
#include <vector>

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

// How a child ended.
struct ChildExit {
    bool started = false; // false: the program could not be started
    bool exited = false;  // true: it returned or called exit; code holds the code
    int code = -1;
    int signal = 0;       // POSIX: the signal that ended it, else 0
};

// Starts program with arguments (argv[0] is the program) and waits for it.
ChildExit RunChild(const std::string& program, const std::vector<std::string>& arguments);

// A child that runs while the test goes on. A child still running when the
// object goes is killed and reaped.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::string& program, const std::vector<std::string>& arguments);
    // Whether the child has not ended yet.
    bool Running();
    ChildExit Wait();
    // POSIX: sends signalNumber to the child. Windows: not available, false.
    bool Signal(int signalNumber);
    // Waits until path exists; false when the child ends first or after
    // seconds have passed.
    bool WaitForFile(const std::string& path, int seconds);

private:
    intptr_t m_handle = -1; // the pid on POSIX, the process handle on Windows
    bool m_reaped = false;
    ChildExit m_exit;
};
