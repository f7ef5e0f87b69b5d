// SPDX-License-Identifier: Zlib
#include "harness/ChildProcess.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <thread>

#include "harness/TestFiles.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Runs child programs on Windows and POSIX and gathers how they ended and what they wrote in a
// ChildResult. Start launches the child with its output going to log files, to a pseudo-terminal
// (POSIX) or to the streams it inherits. Wait or, on POSIX, Running takes the child's end, and
// Collect then reads the logs. m_pid is -1 until a start succeeds; m_reaped marks an end already
// taken, after which the process number may belong to another process and must not be signalled.
extern char** environ;
#endif

namespace sfxtest {
namespace {

// Shared by all ChildProcess objects, so that two runs logging to one folder get different names,
// such as run1.out and run2.out.
std::atomic<unsigned> s_runNumber{0};

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The child's environment as "NAME=value" entries.
std::vector<std::string> MakeEnvironment(const RunOptions& options)
{
    std::vector<std::string> inherited;
#ifdef _WIN32
    char* block = GetEnvironmentStringsA();
    // The block is a row of NUL-terminated strings closed by an empty one, which ends the loop.
    for (const char* entry = block; entry && *entry; entry += strlen(entry) + 1)
        inherited.push_back(entry);
    if (block)
        FreeEnvironmentStringsA(block);
#else
    for (char** entry = environ; *entry; ++entry)
        inherited.push_back(*entry);
#endif
    std::vector<std::string> result;
    for (const std::string& entry : inherited) {
        // Windows keeps the drives' current folders as "=C:=C:\...".
        std::string name = entry.substr(0, entry.find('=', 1));
        // A variable that the options mention loses its inherited entry even when it gets a new
        // value, so that the child does not see the name twice.
        bool dropped = options.environment.count(name) != 0;
        // The prefix is compared with the whole entry: "AB" drops ABC=1 as well as AB=1, while
        // "AB=" drops AB=1 alone.
        for (const std::string& prefix : options.droppedPrefixes)
            dropped = dropped || StartsWith(entry, prefix);
        if (!dropped)
            result.push_back(entry);
    }
    // A change without a value adds nothing, which leaves the variable unset, its inherited entry
    // having been dropped above.
    for (const auto& change : options.environment)
        if (change.second)
            result.push_back(change.first + "=" + *change.second);
    return result;
}

std::string ReadAndRemove(const std::string& path, bool keep)
{
    std::string data = ReadFile(path);
    if (!keep)
        std::remove(path.c_str());
    return data;
}

#ifdef _WIN32
// CreateProcessA takes one command line: quote each argument as the
// runtime library's parser expects, so that it arrives unchanged.
std::string QuoteArgument(const std::string& argument)
{
    // An empty argument needs the quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character is known. Before a quote they are
        // doubled and one more escapes the quote, so one backslash becomes three; before another
        // character they stay as they are.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // Backslashes at the end stand before the closing quote and are doubled so as not to escape
    // it: one becomes two.
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

HANDLE OpenInherited(const std::string& path, bool write)
{
    // TRUE makes the handle inheritable, without which the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES security = {sizeof(security), nullptr, TRUE};
    return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &security, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#else
// The pointers lead into texts, which must outlive them and stay unchanged. The null at the end is
// how exec and spawn find the end of a list.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    return pointers;
}

ChildResult FromStatus(int status)
{
    ChildResult result;
    result.started = true;
    if (WIFEXITED(status)) {
        result.exited = true;
        result.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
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
    // GetTempPathA looks at TMP before TEMP; setting both keeps programs that read only one of
    // them in the same folder.
    SetEnvironment("TMP", folder);
    SetEnvironment("TEMP", folder);
#else
    SetEnvironment("TMPDIR", folder);
#endif
}

std::string BuildPath(const std::string& path)
{
#ifdef _WIN32
    // Wine by default shows the Unix root as drive Z:, so "/build/x" becomes "Z:\build\x".
    std::string native = path;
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

// Kills and reaps a child that was not waited for, so that it outlives its owner neither as a
// running process nor as a zombie.
ChildProcess::~ChildProcess()
{
    if (m_pid == -1 || m_reaped)
        return;
#ifdef _WIN32
    TerminateProcess(reinterpret_cast<HANDLE>(m_handle), 255);
#else
    kill(pid_t(m_pid), SIGKILL);
#endif
    // Zero makes Wait block without a limit, since the child has just been killed.
    m_options.timeoutSeconds = 0;
    Wait();
}

// Overwrites the process number and the result, so an earlier child has to be waited for first.
// False means that no child runs. A terminal child whose program can not be executed still counts
// as started and shows the failure in its exit code.
bool ChildProcess::Start(const std::vector<std::string>& argv, const RunOptions& options)
{
    m_options = options;
    m_result = ChildResult();
    m_reaped = false;
    m_pid = -1;
    if (argv.empty())
        return false;
    if (!options.logFolder.empty() && !options.terminal) {
        std::string base = options.logFolder + kNativeSeparator + "run" + std::to_string(++s_runNumber);
        m_result.outPath = base + ".out";
        m_result.errPath = base + ".err";
    }
    std::vector<std::string> environment = MakeEnvironment(options);
#ifdef _WIN32
    std::string commandLine;
    for (const std::string& argument : argv)
        commandLine += (commandLine.empty() ? "" : " ") + QuoteArgument(argument);
    std::string block;
    for (const std::string& entry : environment)
        block += entry + '\0';
    // One more NUL closes the block: A=1 and B=2 become "A=1\0B=2\0\0".
    block += '\0';
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    HANDLE streams[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    if (!m_result.outPath.empty()) {
        streams[0] = OpenInherited("NUL", false);
        streams[1] = OpenInherited(m_result.outPath, true);
        streams[2] = OpenInherited(m_result.errPath, true);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = streams[0];
        startup.hStdOutput = streams[1];
        startup.hStdError = streams[2];
    }
    PROCESS_INFORMATION process;
    // For a bare name the first parameter is null, and CreateProcessA then takes the program from
    // the command line and searches for it; a path is used as it stands.
    bool hasSeparator = argv[0].find_first_of("\\/") != std::string::npos;
    BOOL created = CreateProcessA(hasSeparator ? argv[0].c_str() : nullptr, &commandLine[0], nullptr, nullptr, TRUE,
                                  0, &block[0], options.workingFolder.empty() ? nullptr : options.workingFolder.c_str(),
                                  &startup, &process);
    // The child holds its own inherited handles by now, and after a failed start these are not
    // needed either.
    for (HANDLE stream : streams)
        if (stream != INVALID_HANDLE_VALUE)
            CloseHandle(stream);
    if (!created)
        return false;
    CloseHandle(process.hThread);
    m_handle = reinterpret_cast<intptr_t>(process.hProcess);
    m_pid = long(process.dwProcessId);
#else
    // The exec and spawn functions take pointers to non-const text, hence the copy. It and
    // environment have to live until the launch is done.
    std::vector<std::string> arguments = argv;
    std::vector<char*> argvPointers = Pointers(arguments);
    std::vector<char*> envPointers = Pointers(environment);
    bool search = argv[0].find('/') == std::string::npos;
    if (options.terminal) {
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid < 0)
            return false;
        if (pid == 0) {
            // The forked child leaves through _exit, which runs none of this process's exit
            // handlers and does not write its buffered output a second time. 126 stands for a
            // folder that could not be entered, 127 for a failed exec.
            if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0)
                _exit(126);
            // execv and execvp take no environment parameter but pass environ on. Only the child's
            // copy of the variable changes.
            environ = envPointers.data();
            if (search)
                execvp(argvPointers[0], argvPointers.data());
            else
                execv(argvPointers[0], argvPointers.data());
            _exit(127);
        }
        m_pid = pid;
        m_handle = master;
    } else {
        // The child starts with default signal handling and nothing
        // blocked, so that what the test runner ignores does not leak in.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        for (int signalNumber : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE})
            sigaddset(&defaults, signalNumber);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        // Without these flags the two signal sets would be ignored.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!m_result.outPath.empty()) {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, m_result.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
            posix_spawn_file_actions_addopen(&actions, 2, m_result.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        }
        // File actions run in the order they were added: the logs are opened before the folder
        // changes, so a relative log path still starts from this process's folder.
        if (!options.workingFolder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
        pid_t pid = -1;
        int failed = search ? posix_spawnp(&pid, argvPointers[0], &actions, &attributes, argvPointers.data(),
                                           envPointers.data())
                            : posix_spawn(&pid, argvPointers[0], &actions, &attributes, argvPointers.data(),
                                          envPointers.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (failed != 0)
            return false;
        m_pid = pid;
    }
#endif
    m_result.started = true;
    m_result.pid = m_pid;
    return true;
}

// On POSIX this can take the child's end itself; a later Wait then returns the result stored here.
bool ChildProcess::Running()
{
    if (m_pid == -1 || m_reaped)
        return false;
#ifdef _WIN32
    return WaitForSingleObject(reinterpret_cast<HANDLE>(m_handle), 0) == WAIT_TIMEOUT;
#else
    // An ended child that has not been reaped still exists for kill, so a terminal child counts as
    // running until Wait.
    if (m_options.terminal)
        return kill(pid_t(m_pid), 0) == 0; // reaped in Wait, after the output is read
    int status = 0;
    pid_t done = waitpid(pid_t(m_pid), &status, WNOHANG);
    if (done == 0)
        return true;
    ChildResult ended = done == pid_t(m_pid) ? FromStatus(status) : ChildResult();
    // Copied field by field, because assigning the whole result would lose the pid and log paths
    // that Start stored.
    m_result.exited = ended.exited;
    m_result.code = ended.code;
    m_result.signal = ended.signal;
    m_reaped = true;
    Collect();
    return false;
#endif
}

// Must run after the child has ended, or the logs could be incomplete. Paths of removed logs are
// cleared, so that the result does not name files that are gone.
void ChildProcess::Collect()
{
    if (!m_result.outPath.empty()) {
        m_result.out = ReadAndRemove(m_result.outPath, m_options.keepLogs);
        m_result.err = ReadAndRemove(m_result.errPath, m_options.keepLogs);
        if (!m_options.keepLogs)
            m_result.outPath = m_result.errPath = "";
    }
}

// Blocks until the child ends, killing it if the time limit passes. When the end was taken before,
// here or in Running, the stored result is given again, since a process can be reaped only once.
ChildResult ChildProcess::Wait()
{
    if (m_pid == -1)
        return ChildResult();
    if (m_reaped)
        return m_result;
    m_reaped = true;
#ifdef _WIN32
    HANDLE process = reinterpret_cast<HANDLE>(m_handle);
    DWORD limit = m_options.timeoutSeconds > 0 ? DWORD(m_options.timeoutSeconds) * 1000 : INFINITE;
    if (WaitForSingleObject(process, limit) == WAIT_TIMEOUT) {
        TerminateProcess(process, 255);
        WaitForSingleObject(process, INFINITE);
        m_result.timedOut = true;
    }
    DWORD code = 0;
    // After a timeout the code would be the 255 given to TerminateProcess and not the child's own,
    // so it is not read.
    if (!m_result.timedOut && GetExitCodeProcess(process, &code)) {
        m_result.exited = true;
        m_result.code = int(code);
    }
    CloseHandle(process);
#else
    // The terminal is read to its end before waiting: a child that fills the terminal's buffer
    // blocks until someone reads, and would never end.
    if (m_options.terminal) {
        int master = int(m_handle);
        char buffer[4096];
        for (;;) {
            ssize_t got = read(master, buffer, sizeof(buffer));
            if (got > 0)
                m_result.out.append(buffer, size_t(got));
            else if (got < 0 && errno == EINTR)
                continue;
            else
                break; // EIO once the child has closed its side
        }
        close(master);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_options.timeoutSeconds);
    int status = 0;
    pid_t done;
    for (;;) {
        // With a time limit waitpid returns at once and the loop polls every 5 ms; without one it
        // blocks until the child ends.
        done = waitpid(pid_t(m_pid), &status, m_options.timeoutSeconds > 0 ? WNOHANG : 0);
        if (done == pid_t(m_pid) || (done < 0 && errno != EINTR))
            break;
        if (done == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_t(m_pid), SIGKILL);
                m_result.timedOut = true;
                // The next waitpid now blocks, which reaps the killed child and gets its status.
                m_options.timeoutSeconds = 0;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (done == pid_t(m_pid)) {
        ChildResult ended = FromStatus(status);
        // The child may have ended by itself just before the kill. A run that timed out still
        // counts as not exited, with code -1.
        m_result.exited = ended.exited && !m_result.timedOut;
        m_result.code = m_result.exited ? ended.code : -1;
        m_result.signal = ended.signal;
    }
#endif
    Collect();
    return m_result;
}

bool ChildProcess::Signal(int signalNumber)
{
#ifdef _WIN32
    (void)signalNumber;
    return false;
#else
    // True means that the signal was sent, not that the child has ended; Wait tells how it ended.
    return m_pid != -1 && !m_reaped && kill(pid_t(m_pid), signalNumber) == 0;
#endif
}

bool ChildProcess::WaitForFile(const std::string& path, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (PathExists(path))
            return true;
        // A child that ended without making the file stops the wait early instead of using up all
        // the seconds.
        if (!Running() || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ChildResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options)
{
    ChildProcess child;
    // Start sets started only on success, which is how a caller tells a failed launch from a child
    // that ended badly.
    if (!child.Start(argv, options))
        return ChildResult();
    return child.Wait();
}

} // namespace sfxtest
