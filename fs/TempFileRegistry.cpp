#include "fs/TempFileRegistry.h"

#include "platform/CleanupSignals.h"
#include "platform/Platform.h"

namespace {

// Every registry alive, newest first; changed only with the signals held.
TempFileRegistry* s_registries;

void DeleteOneFile(const char* path)
{
    DeleteFileA(path);
}

void RemoveOneFolder(const char* path)
{
    RemoveDirectoryA(path);
}

void CleanUpEveryRegistry()
{
    for (TempFileRegistry* registry = s_registries; registry; registry = registry->m_next)
        registry->DeleteAll();
}

TempFileRegistry& GetRegistry()
{
    static TempFileRegistry registry;
    return registry;
}

} // namespace

TempFileRegistry::TempFileRegistry() : m_next(nullptr)
{
    HookCleanupSignals(CleanUpEveryRegistry);
    CCleanupSignalBlock block;
    m_next = s_registries;
    s_registries = this;
}

TempFileRegistry::~TempFileRegistry()
{
    CCleanupSignalBlock block;
    DeleteAll();
    for (TempFileRegistry** link = &s_registries; *link; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
}

bool TempFileRegistry::AddFile(const CStr& path)
{
    bool recorded;
    {
        CCleanupSignalBlock block;
        recorded = m_files.Add(path.m_text);
    }
    if (!recorded)
        DeleteFileA(path.m_text);
    return recorded;
}

bool TempFileRegistry::AddDirectory(const CStr& path)
{
    bool recorded;
    {
        CCleanupSignalBlock block;
        // The first folder, the run's working folder, is the base of both
        // lists: the paths inside it are kept relative to it.
        if (!m_directories.HasBase() && m_directories.GetCount() == 0 && m_files.GetCount() == 0) {
            m_directories.SetBase(path.m_text);
            m_files.SetBase(path.m_text);
        }
        recorded = m_directories.Add(path.m_text);
    }
    if (!recorded)
        RemoveDirectoryA(path.m_text);
    return recorded;
}

void TempFileRegistry::DeleteAll()
{
    // Folders are registered as they are made, a parent before its
    // children, so the reverse order removes the deepest first.
    m_files.VisitNewestFirst(DeleteOneFile);
    m_directories.VisitNewestFirst(RemoveOneFolder);
    m_files.Clear();
    m_directories.Clear();
}

bool RegisterTempFile(const CStr& path)
{
    return GetRegistry().AddFile(path);
}

bool RegisterTempDirectory(const CStr& path)
{
    return GetRegistry().AddDirectory(path);
}

void DeleteRegisteredTempFiles()
{
    TempFileRegistry& registry = GetRegistry();
    CCleanupSignalBlock block;
    registry.DeleteAll();
}
