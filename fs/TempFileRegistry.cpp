#include "fs/TempFileRegistry.h"

#include "platform/Platform.h"

#ifndef _WIN32
#include <signal.h>
#include <string.h>
#endif

namespace {

#ifndef _WIN32
TempFileRegistry* s_registry;
const int kCleanupSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void CleanUpAndDie(int signalNumber)
{
    if (s_registry)
        s_registry->DeleteAll();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void InstallCleanupHandlers()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = CleanUpAndDie;
    sigfillset(&action.sa_mask);
    for (int signalNumber : kCleanupSignals) {
        struct sigaction previous;
        // A signal that the stub's parent set to be ignored stays ignored.
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signalNumber, &action, nullptr);
    }
}

// Keeps the clean-up signals out while the registry changes, so that the
// handler never sees it half-grown.
class CSignalGuard {
public:
    CSignalGuard()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signalNumber : kCleanupSignals)
            sigaddset(&blocked, signalNumber);
        sigprocmask(SIG_BLOCK, &blocked, &m_previous);
    }
    ~CSignalGuard() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }

private:
    sigset_t m_previous;
};
#else
class CSignalGuard {
public:
    CSignalGuard() {}
    ~CSignalGuard() {}
};
#endif

TempFileRegistry& GetRegistry()
{
    static TempFileRegistry registry;
    return registry;
}

} // namespace

TempFileRegistry::TempFileRegistry()
{
#ifndef _WIN32
    s_registry = this;
    InstallCleanupHandlers();
#endif
}

TempFileRegistry::~TempFileRegistry()
{
    CSignalGuard guard;
    DeleteAll();
#ifndef _WIN32
    s_registry = nullptr;
#endif
}

void TempFileRegistry::AddFile(const CStr& path)
{
    CSignalGuard guard;
    m_files.Add(path);
}

void TempFileRegistry::AddDirectory(const CStr& path)
{
    CSignalGuard guard;
    m_directories.Add(path);
}

void TempFileRegistry::DeleteAll()
{
    // Folders are registered as they are made, a parent before its
    // children, so the reverse order removes the deepest first.
    for (uint32_t i = m_files.m_count; i > 0; --i)
        DeleteFileA(m_files[i - 1].m_text);
    for (uint32_t i = m_directories.m_count; i > 0; --i)
        RemoveDirectoryA(m_directories[i - 1].m_text);
    m_files.m_count = 0;
    m_directories.m_count = 0;
}

void RegisterTempFile(const CStr& path)
{
    GetRegistry().AddFile(path);
}

void RegisterTempDirectory(const CStr& path)
{
    GetRegistry().AddDirectory(path);
}

void DeleteRegisteredTempFiles()
{
    TempFileRegistry& registry = GetRegistry();
    CSignalGuard guard;
    registry.DeleteAll();
}
