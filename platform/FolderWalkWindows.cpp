// SPDX-License-Identifier: Zlib
#include "platform/FolderWalk.h"

#include "platform/SystemCalls.h"

bool CFolderWalk::OpenLevel(size_t level, size_t nameAt, size_t nameLength)
{
    // Opened by the path up to this level: every folder above it is held
    // open already, so the path cannot lead anywhere else.
    size_t end = nameAt + nameLength;
    char saved = m_path[end];
    m_path[end] = 0;
    CFileInfo info;
    FileHandle handle = GetSystemCalls().m_openFolder(NO_FILE, nullptr, m_path, &info);
    m_path[end] = saved;
    if (handle == NO_FILE)
        return false;
    if (!m_accept(info.m_identity, m_context)) {
        GetSystemCalls().m_close(handle);
        return false;
    }
    size_t slot = level < MAX_OPEN_LEVELS ? level : MAX_OPEN_LEVELS;
    if (m_levels[slot] != NO_FILE)
        GetSystemCalls().m_close(m_levels[slot]);
    m_levels[slot] = handle;
    if (slot < MAX_OPEN_LEVELS)
        m_open = level + 1;
    return true;
}

bool CFolderWalk::DeleteHere(const char* name, const CFileIdentity* identity)
{
    return m_entered && BuildTarget(name) && GetSystemCalls().m_delete(Current(), name, m_target, identity);
}

bool CFolderWalk::RemoveFolderHere(const char* name)
{
    if (!m_entered || !BuildTarget(name))
        return false;
    const CSystemCalls& calls = GetSystemCalls();
    // RemoveDirectory takes a junction or a folder link itself, never what
    // it leads to; a file link in the folder's place is deleted as a link.
    if (calls.m_removeFolder(Current(), name, m_target))
        return true;
    CFileInfo info;
    return calls.m_stat(Current(), name, m_target, false, &info) && info.m_link && !info.m_folder &&
           calls.m_delete(Current(), name, m_target, nullptr);
}
