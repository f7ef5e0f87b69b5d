/*
 * Starts a program in a child process and gathers its exit status or signal and its output.
 * RunProgram builds the environment before it forks, so the child only has to set up its
 * descriptors and enter Exec, which either becomes the program or ends the child. On a terminal
 * the output is read until the child's side closes and the child is reaped afterwards, with both
 * streams joined in out and err left empty. Without one the order is reversed: the child is reaped
 * first, then its two files are read and removed.
 */
#include "ProcessRunner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tooltest {
namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> MakeEnvironment(const RunOptions& options)
{
    std::map<std::string, std::optional<std::string>> changes = options.environment;
    // emplace adds the removal only when the caller has no entry of that name, so a value given in
    // the options stays.
    changes.emplace("SOURCE_DATE_EPOCH", std::nullopt);
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        // Each name in changes is left out here, whether it is set or removed, so a replaced
        // variable does not appear twice.
        if (!changes.count(name))
            result.push_back(text);
    }
    for (const auto& change : changes)
        if (change.second)
            result.push_back(change.first + "=" + *change.second);
    return result;
}

// Runs in the child and does not come back: 126 reports a folder that cannot be entered, 127 a
// failed execve. _exit keeps the child from flushing stdio buffers it inherited. PATH is not
// searched, and a relative argv[0] is resolved after the change of folder.
[[noreturn]] void Exec(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                       const std::string& workingFolder)
{
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0)
        _exit(126);
    std::vector<char*> args, env;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string& text : environment)
        env.push_back(const_cast<char*>(text.c_str()));
    env.push_back(nullptr);
    execve(args[0], args.data(), env.data());
    _exit(127);
}

void Wait(pid_t pid, RunResult& result)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit code 3 gives status 3 and signal 0; a kill by signal 9 gives signal 9 and leaves status
    // at -1.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
}

} // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& folder, const RunOptions& options)
{
    std::vector<std::string> environment = MakeEnvironment(options);
    RunResult result;
    if (options.terminal) {
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0)
            Exec(argv, environment, options.workingFolder);
        result.pid = pid;
        char buffer[4096];
        // The reading comes before Wait because a terminal buffers little: a child with much to
        // print would block, and waiting first would hang both.
        for (;;) {
            ssize_t got = read(master, buffer, sizeof(buffer));
            if (got > 0)
                result.out.append(buffer, size_t(got));
            else if (got < 0 && errno == EINTR)
                continue;
            else
                break; // EIO once the child has closed its side
        }
        close(master);
        Wait(pid, result);
        return result;
    }

    std::string outPath = folder + "/.stdout", errPath = folder + "/.stderr";
    pid_t pid = fork();
    if (pid == 0) {
        // Opened before Exec changes the folder, so a relative folder still means the one below
        // the tests' own.
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0)
            _exit(126);
        Exec(argv, environment, options.workingFolder);
    }
    result.pid = pid;
    Wait(pid, result);
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

} // namespace tooltest
