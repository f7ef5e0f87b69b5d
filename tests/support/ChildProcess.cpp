/*
 * Runs helper programs in two ways: RunChild blocks until the program ends, while a ChildProcess
 * leaves it running, to be polled or waited for later. On POSIX both go through Spawn and turn the
 * wait status into a ChildExit with FromStatus; on Windows both quote the arguments and hand them
 * to the runtime library. In a ChildProcess, m_handle is -1 until a start succeeds, and m_reaped
 * records that the exit was collected, after which m_exit holds the answer. An exit can be
 * collected only once, so Running, Wait and the destructor check these two fields first.
 */
#include "support/ChildProcess.h"

#include <chrono>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <thread>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

#ifdef _WIN32
// _spawnv joins its arguments with spaces: quote each one as the runtime
// library's command-line parser expects, so that it arrives unchanged.
std::string QuoteArgument(const std::string& argument)
{
    // An empty argument needs its quotes too: without them it would vanish from the joined command
    // line.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there each is doubled and one more escapes
        // the quote, so a\"b becomes a\\\"b inside the quotes. Before another character they are
        // written as they came.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

std::vector<std::string> QuoteAll(const std::vector<std::string>& arguments)
{
    std::vector<std::string> quoted;
    for (const std::string& argument : arguments)
        quoted.push_back(QuoteArgument(argument));
    return quoted;
}
#endif

// The pointers lead into the strings of arguments, so that vector must stay alive and unchanged
// while the result is in use. The null pointer at the end tells the spawn calls where the list
// stops.
std::vector<char*> MakeArgv(std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    return argv;
}

#ifndef _WIN32
ChildExit FromStatus(int status)
{
    ChildExit result;
    result.started = true;
    // A child ended by a signal has no exit code: exited stays false and code stays -1.
    if (WIFEXITED(status)) {
        result.exited = true;
        result.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// The child starts with default signal handling and nothing blocked, so
// that what the test runner ignores does not leak into it.
pid_t Spawn(const std::string& program, std::vector<std::string> arguments)
{
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = MakeArgv(all);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int signalNumber : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&defaults, signalNumber);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags posix_spawn ignores both signal sets above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int result = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns an error number instead of setting errno; each failure becomes -1, which
    // ChildProcess also reads as "no child".
    return result == 0 ? pid : -1;
}
#endif

} // namespace

void SetEnvironment(const std::string& name, const std::string& value)
{
#ifdef _WIN32
    // The runtime library's _putenv also sets the variable in the process's
    // own environment block, which GetTempPathA reads and children inherit.
    _putenv((name + "=" + value).c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

void SetTempDirectory(const std::string& folder)
{
#ifdef _WIN32
    SetEnvironment("TMP", folder);
    SetEnvironment("TEMP", folder);
#else
    SetEnvironment("TMPDIR", folder);
#endif
}

std::string BuildPath(const std::string& path)
{
#ifdef _WIN32
    std::string native = path;
    // Only an absolute path gets the drive: /build/probe becomes Z:\build\probe, while a relative
    // path just has its slashes turned.
    if (!native.empty() && native[0] == '/')
        native = "Z:" + native;
    for (char& c : native)
        if (c == '/')
            c = '\\';
    return native;
#else
    return path;
#endif
}

ChildExit RunChild(const std::string& program, const std::vector<std::string>& arguments)
{
#ifdef _WIN32
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all = QuoteAll(all);
    std::vector<char*> argv = MakeArgv(all);
    intptr_t code = _spawnv(_P_WAIT, program.c_str(), argv.data());
    ChildExit result;
    if (code == -1)
        return result;
    result.started = true;
    result.exited = true;
    result.code = int(code);
    return result;
#else
    pid_t pid = Spawn(program, arguments);
    if (pid < 0)
        return ChildExit();
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return ChildExit();
    return FromStatus(status);
#endif
}

ChildProcess::~ChildProcess()
{
    if (m_handle == -1 || m_reaped)
        return;
#ifdef _WIN32
    TerminateProcess(reinterpret_cast<HANDLE>(m_handle), 255);
#else
    kill(pid_t(m_handle), SIGKILL);
#endif
    // Killing only ends the child; waiting also collects its exit, so that no zombie stays behind.
    Wait();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments)
{
#ifdef _WIN32
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all = QuoteAll(all);
    std::vector<char*> argv = MakeArgv(all);
    m_handle = _spawnv(_P_NOWAIT, program.c_str(), argv.data());
#else
    m_handle = Spawn(program, arguments);
#endif
    // A new start replaces m_handle, so an earlier child of this object must have been waited for
    // before.
    m_reaped = false;
    return m_handle != -1;
}

bool ChildProcess::Running()
{
    if (m_handle == -1 || m_reaped)
        return false;
#ifdef _WIN32
    return WaitForSingleObject(reinterpret_cast<HANDLE>(m_handle), 0) == WAIT_TIMEOUT;
#else
    int status = 0;
    pid_t done = waitpid(pid_t(m_handle), &status, WNOHANG);
    if (done == 0)
        return true;
    // The waitpid above has already collected the child, so its status is kept for a later Wait.
    // From here on the pid may belong to another process and must not be signalled.
    m_reaped = true;
    m_exit = done == pid_t(m_handle) ? FromStatus(status) : ChildExit();
    return false;
#endif
}

ChildExit ChildProcess::Wait()
{
    if (m_handle == -1)
        return ChildExit();
    if (m_reaped)
        return m_exit;
    m_reaped = true;
#ifdef _WIN32
    int code = -1;
    if (_cwait(&code, m_handle, 0) == -1)
        return m_exit = ChildExit();
    m_exit.started = true;
    m_exit.exited = true;
    m_exit.code = code;
#else
    int status = 0;
    pid_t done;
    // A signal handled by the test process can interrupt the wait while the child still runs, so
    // it is taken up again.
    while ((done = waitpid(pid_t(m_handle), &status, 0)) < 0 && errno == EINTR) {
    }
    m_exit = done == pid_t(m_handle) ? FromStatus(status) : ChildExit();
#endif
    return m_exit;
}

bool ChildProcess::Signal(int signalNumber)
{
#ifdef _WIN32
    (void)signalNumber;
    return false;
#else
    return m_handle != -1 && !m_reaped && kill(pid_t(m_handle), signalNumber) == 0;
#endif
}

bool ChildProcess::WaitForFile(const std::string& path, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        struct stat info;
        if (stat(path.c_str(), &info) == 0)
            return true;
        // Running may collect the exit here; Wait still returns it afterwards. The steady clock
        // keeps the limit independent of changes to the system time.
        if (!Running() || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
