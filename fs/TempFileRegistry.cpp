// SPDX-License-Identifier: Zlib
#include "fs/TempFileRegistry.h"

#include <atomic>
#include <new>
#include <string.h>
#include <utility>

#include "platform/CleanupSignals.h"
#include "platform/FolderWalk.h"
#include "platform/Platform.h"

namespace {

// Every registry alive, newest first; changed only with the signals held.
TempFileRegistry* s_registries;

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

bool AcceptOwnFolder(const CFileIdentity& identity, void* context)
{
    return static_cast<const TempFileRegistry*>(context)->IsOwnFolder(identity);
}

// Splits relative (a path below the base) at its last separator into the
// folder, copied into folder, and the name behind it; false when the
// folder does not fit.
bool SplitRelative(const char* relative, char* folder, size_t size, const char** name)
{
    const char* separator = strrchr(relative, PATH_SEPARATOR);
    size_t length = separator ? size_t(separator - relative) : 0;
    if (length + 1 > size)
        return false;
    memcpy(folder, relative, length);
    folder[length] = 0;
    *name = separator ? separator + 1 : relative;
    return true;
}

struct CFileVisit {
    CFolderWalk* m_walk;
    const TempFileRegistry* m_registry;
    uint32_t m_index; // the file visited, newest first
};

void DeleteFileVisit(const char* path, const char* relative, void* context)
{
    CFileVisit* visit = static_cast<CFileVisit*>(context);
    uint32_t index = visit->m_index--;
    char folder[PATH_BUFFER_SIZE];
    const char* name;
    if (!relative) {
        DeletePath(path);
        return;
    }
    // Where deleting needs the file's identity, a file without one (never
    // created, or not recorded) is left alone.
    const CFileIdentity* identity = DeletionChecksIdentity() ? visit->m_registry->FileIdentity(index) : nullptr;
    if (DeletionChecksIdentity() && !identity)
        return;
    if (visit->m_walk && SplitRelative(relative, folder, sizeof(folder), &name) && visit->m_walk->Enter(folder))
        visit->m_walk->DeleteHere(name, identity);
}

struct CFolderVisit {
    CFolderWalk* m_walk;
    const char* m_base;
};

void RemoveFolderVisit(const char* path, const char* relative, void* context)
{
    CFolderVisit* visit = static_cast<CFolderVisit*>(context);
    char folder[PATH_BUFFER_SIZE];
    const char* name;
    // The base goes last, once the walk has let go of it; other folders
    // kept in full (outside it) by their paths.
    if (!relative && !(visit->m_base && strcmp(path, visit->m_base) == 0))
        RemoveFolder(path);
    else if (relative && visit->m_walk && SplitRelative(relative, folder, sizeof(folder), &name) &&
             visit->m_walk->Enter(folder))
        visit->m_walk->RemoveFolderHere(name);
}

// Sorts count items by their indexes, less ordering two and swap
// exchanging them: a heap sort, which needs no memory for any count.
template <class Less, class Swap>
void HeapSort(uint32_t count, Less less, Swap swap)
{
    auto siftDown = [&](uint32_t i, uint32_t end) {
        for (;;) {
            uint32_t child = 2 * i + 1;
            if (child >= end)
                return;
            if (child + 1 < end && less(child, child + 1))
                ++child;
            if (!less(i, child))
                return;
            swap(i, child);
            i = child;
        }
    };
    for (uint32_t i = count / 2; i-- > 0;)
        siftDown(i, count);
    for (uint32_t end = count; end-- > 1;) {
        swap(0, end);
        siftDown(0, end);
    }
}

} // namespace

TempFileRegistry::TempFileRegistry()
    : m_next(nullptr), m_baseIdentity(), m_identities(nullptr), m_identityCount(0), m_identityCapacity(0),
      m_sorted(true), m_fileIdentities(nullptr), m_fileIdentityCount(0), m_fileIdentityCapacity(0)
{
    HookCleanupSignals(CleanUpEveryRegistry);
    CCleanupSignalBlock block;
    m_next = s_registries;
    s_registries = this;
}

TempFileRegistry::~TempFileRegistry()
{
    CCleanupSignalBlock block;
    DeleteAll(true);
    for (TempFileRegistry** link = &s_registries; *link; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
    operator delete(m_identities);
    operator delete(m_fileIdentities);
}

bool TempFileRegistry::AddFile(const CStr& path)
{
    bool recorded = m_files.Add(path.m_text);
    if (!recorded)
        DeletePath(path.m_text);
    return recorded;
}

bool TempFileRegistry::Grow(CFileIdentity*& items, uint32_t& capacity, uint32_t count)
{
    if (count < capacity)
        return true;
    uint32_t grownCapacity = capacity ? capacity * 2 : 64;
    CFileIdentity* grown =
        grownCapacity > capacity && grownCapacity <= UINT32_MAX / sizeof(CFileIdentity)
            ? static_cast<CFileIdentity*>(operator new(grownCapacity * sizeof(CFileIdentity), std::nothrow))
            : nullptr;
    if (!grown)
        return false;
    if (count > 0)
        memcpy(grown, items, count * sizeof(CFileIdentity));
    CFileIdentity* old = items;
    // The clean-up sees the old array or the new one, each whole.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    items = grown;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    capacity = grownCapacity;
    operator delete(old);
    return true;
}

bool TempFileRegistry::AddIdentity(const CFileIdentity& identity)
{
    if (!Grow(m_identities, m_identityCapacity, m_identityCount))
        return false;
    m_identities[m_identityCount] = identity;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ++m_identityCount;
    m_sorted = m_identityCount == 1;
    return true;
}

bool TempFileRegistry::SetLastFileIdentity(const CFileIdentity& identity)
{
    uint32_t files = m_files.GetCount();
    if (!DeletionChecksIdentity() || files == 0)
        return true;
    // Files added without an identity (that were never created) keep a
    // place of their own, holding none.
    while (m_fileIdentityCount < files) {
        if (!Grow(m_fileIdentities, m_fileIdentityCapacity, m_fileIdentityCount))
            return false;
        m_fileIdentities[m_fileIdentityCount] = CFileIdentity();
        std::atomic_signal_fence(std::memory_order_seq_cst);
        ++m_fileIdentityCount;
    }
    m_fileIdentities[files - 1] = identity;
    return true;
}

const CFileIdentity* TempFileRegistry::FileIdentity(uint32_t index) const
{
    if (index >= m_fileIdentityCount)
        return nullptr;
    const CFileIdentity& identity = m_fileIdentities[index];
    return identity.m_volume == 0 && identity.m_index == 0 ? nullptr : &identity;
}

bool TempFileRegistry::AddDirectory(const CStr& path)
{
    CFileIdentity identity;
    bool recorded = GetFolderIdentity(path.m_text, &identity);
    if (recorded) {
        // The first folder, the run's working folder, is the base of both
        // lists: the paths inside it are kept relative to it.
        if (!m_directories.HasBase() && m_directories.GetCount() == 0 && m_files.GetCount() == 0) {
            CCleanupSignalBlock block;
            m_directories.SetBase(path.m_text);
            m_files.SetBase(path.m_text);
            m_baseIdentity = identity;
        }
        recorded = AddIdentity(identity) && m_directories.Add(path.m_text);
    }
    if (!recorded)
        RemoveFolder(path.m_text);
    return recorded;
}

void TempFileRegistry::SortIdentities()
{
    CFileIdentity* items = m_identities;
    HeapSort(
        m_identityCount, [items](uint32_t a, uint32_t b) { return items[a] < items[b]; },
        [items](uint32_t a, uint32_t b) { std::swap(items[a], items[b]); });
    m_sorted = true;
}

bool TempFileRegistry::IsOwnFolder(const CFileIdentity& identity) const
{
    uint32_t low = 0, high = m_identityCount;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (m_identities[middle] < identity)
            low = middle + 1;
        else
            high = middle;
    }
    return low < m_identityCount && m_identities[low] == identity;
}

bool TempFileRegistry::DeleteFilesByFolder(CFolderWalk& walk)
{
    uint32_t count = m_files.GetCount();
    if (count < 2)
        return false;
    // Where deleting checks identities, each file has a place in their
    // array (none for a file never created), so that they move together.
    if (DeletionChecksIdentity()) {
        while (m_fileIdentityCount < count) {
            if (!Grow(m_fileIdentities, m_fileIdentityCapacity, m_fileIdentityCount))
                return false;
            m_fileIdentities[m_fileIdentityCount++] = CFileIdentity();
        }
    }
    // The files are sorted a window at a time, the newest first: the
    // window's memory is no more than the extraction's buffers were, so
    // the clean-up never raises the run's peak, and each folder is still
    // entered about once a window.
    const uint32_t kWindow = 32 * 1024;
    uint32_t window = count < kWindow ? count : kWindow;
    const char** records = new (std::nothrow) const char*[window];
    if (!records)
        return false;
    CFileVisit files = {&walk, this, 0};
    for (uint32_t end = count; end > 0;) {
        uint32_t size = end < window ? end : window;
        uint32_t first = end - size;
        m_files.GetRecords(records, first, size);
        CFileIdentity* identities = DeletionChecksIdentity() ? m_fileIdentities + first : nullptr;
        // Identities, where kept, move with their records.
        HeapSort(
            size, [records](uint32_t a, uint32_t b) { return CPathList::CompareRecords(records[a], records[b]) < 0; },
            [records, identities](uint32_t a, uint32_t b) {
                std::swap(records[a], records[b]);
                if (identities)
                    std::swap(identities[a], identities[b]);
            });
        for (uint32_t i = size; i-- > 0;) {
            files.m_index = first + i;
            m_files.Visit(records[i], DeleteFileVisit, &files);
        }
        end = first;
    }
    delete[] records;
    return true;
}

void TempFileRegistry::DeleteInsideBase(bool mayAllocate)
{
    CFolderWalk walk(m_directories.Base(), m_baseIdentity, AcceptOwnFolder, this);
    if (!mayAllocate || !DeleteFilesByFolder(walk)) {
        CFileVisit files = {&walk, this, m_files.GetCount() - 1};
        m_files.VisitNewestFirst(DeleteFileVisit, &files);
    }
    // Folders are registered as they are made, a parent before its
    // children, so the reverse order removes the deepest first.
    CFolderVisit visit = {&walk, m_directories.Base()};
    m_directories.VisitNewestFirst(RemoveFolderVisit, &visit);
}

void TempFileRegistry::DeleteAll(bool mayAllocate)
{
    if (!m_sorted)
        SortIdentities();
    if (m_directories.HasBase()) {
        DeleteInsideBase(mayAllocate);
        // The base itself, only while it is still the folder that was made.
        CFileIdentity now;
        if (GetFolderIdentity(m_directories.Base(), &now) && now == m_baseIdentity)
            RemoveFolder(m_directories.Base());
    } else {
        CFolderVisit visit = {nullptr, nullptr};
        CFileVisit files = {nullptr, this, m_files.GetCount() - 1};
        m_files.VisitNewestFirst(DeleteFileVisit, &files);
        m_directories.VisitNewestFirst(RemoveFolderVisit, &visit);
    }
    m_files.Clear();
    m_directories.Clear();
    m_identityCount = 0;
    m_fileIdentityCount = 0;
    m_sorted = true;
}

bool RegisterTempFile(const CStr& path)
{
    return GetRegistry().AddFile(path);
}

bool RecordTempFileIdentity(CFile& file, const char* path)
{
    if (!DeletionChecksIdentity())
        return true;
    CFileInfo info;
    if (QueryFile(file.Get(), &info) && GetRegistry().SetLastFileIdentity(info.m_identity))
        return true;
    file.Close();
    DeletePath(path);
    return false;
}

bool RegisterTempDirectory(const CStr& path)
{
    return GetRegistry().AddDirectory(path);
}

void DeleteRegisteredTempFiles()
{
    TempFileRegistry& registry = GetRegistry();
    CCleanupSignalBlock block;
    registry.DeleteAll(true);
}
