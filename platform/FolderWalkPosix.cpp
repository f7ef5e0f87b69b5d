// SPDX-License-Identifier: Zlib
#include "platform/FolderWalk.h"

#include <string.h>

#include "platform/SystemCalls.h"

bool CFolderWalk::OpenLevel(size_t level, size_t nameAt, size_t nameLength)
{
    char name[PATH_BUFFER_SIZE];
    if (nameLength + 1 > sizeof(name))
        return false;
    memcpy(name, m_path + nameAt, nameLength);
    name[nameLength] = 0;
    size_t slot = level < MAX_OPEN_LEVELS ? level : MAX_OPEN_LEVELS;
    size_t parent = level - 1 < MAX_OPEN_LEVELS ? level - 1 : MAX_OPEN_LEVELS;
    CFileInfo info;
    FileHandle handle = GetSystemCalls().m_openFolder(m_levels[parent], name, nullptr, &info);
    if (handle == NO_FILE)
        return false;
    if (!m_accept(info.m_identity, m_context)) {
        GetSystemCalls().m_close(handle);
        return false;
    }
    if (m_levels[slot] != NO_FILE)
        GetSystemCalls().m_close(m_levels[slot]);
    m_levels[slot] = handle;
    if (slot < MAX_OPEN_LEVELS)
        m_open = level + 1;
    return true;
}

bool CFolderWalk::DeleteHere(const char* name, const CFileIdentity*)
{
    // unlinkat takes the name itself, a link included, never what it leads to.
    return m_entered && GetSystemCalls().m_delete(Current(), name, nullptr, nullptr);
}

bool CFolderWalk::RemoveFolderHere(const char* name)
{
    if (!m_entered)
        return false;
    const CSystemCalls& calls = GetSystemCalls();
    if (calls.m_removeFolder(Current(), name, nullptr))
        return true;
    // A link left where the folder was is removed as a link; a file or a
    // folder of anyone else's stays.
    CFileInfo info;
    return calls.m_stat(Current(), name, nullptr, false, &info) && info.m_link &&
           calls.m_delete(Current(), name, nullptr, nullptr);
}
