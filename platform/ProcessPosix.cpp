// SPDX-License-Identifier: Zlib
#include "platform/Process.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/SystemCalls.h"

extern char** environ;

StartResult RealStartProgram(const CStartRequest& request, bool elevated, CStartedProcess* process)
{
    // No prompt for other rights here: a program that needs them says so.
    if (elevated)
        return START_FAILED;
    // posix_spawn reports a program that cannot be executed either through
    // its result or, with glibc, through an exit code 127 of the child; an
    // access test first keeps "not a program" a failure of this call.
    struct stat info;
    if (stat(request.m_path, &info) != 0 || !S_ISREG(info.st_mode) || access(request.m_path, X_OK) != 0)
        return START_FAILED;

    enum { MAX_ARGUMENTS = 4096 };
    const char* argv[MAX_ARGUMENTS + 2];
    size_t count = 0;
    argv[count++] = request.m_path;
    for (const char* const* argument = request.m_argv; argument && *argument; ++argument) {
        if (count > MAX_ARGUMENTS)
            return START_FAILED;
        argv[count++] = *argument;
    }
    argv[count] = nullptr;

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return START_FAILED;
    // The program gets back the defaults of what the stub ignores
    // (StubStart.h), and runs in a process group of its own, which the
    // stub signals as a whole (ChildSignals.h).
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid;
    int result = posix_spawn(&pid, request.m_path, nullptr, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0)
        return START_FAILED;
    process->m_handle = intptr_t(pid);
    process->m_id = uint32_t(pid);
    return START_OK;
}

StartResult StartProgram(const CStartRequest& request, CStartedProcess* process)
{
    return GetSystemCalls().m_start(request, false, process);
}

StartResult StartElevated(const CStartRequest& request, CStartedProcess* process)
{
    return GetSystemCalls().m_start(request, true, process);
}

CProgramEnd WaitForProgram(CStartedProcess* process)
{
    CProgramEnd end = {false, -1, 0};
    int status = 0;
    pid_t pid = pid_t(process->m_handle);
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited == pid) {
        if (WIFEXITED(status)) {
            end.m_exited = true;
            end.m_exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            end.m_signal = WTERMSIG(status);
        }
    }
    return end;
}
