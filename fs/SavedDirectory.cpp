// SPDX-License-Identifier: Zlib
#include "fs/SavedDirectory.h"

CSavedDirectory::CSavedDirectory(const char* path)
{
    // A current directory too long to keep is not restored.
    if (!GetCurrentFolder(m_saved, sizeof(m_saved)))
        m_saved[0] = 0;
    SetCurrentFolder(path);
}

CSavedDirectory::~CSavedDirectory()
{
    if (m_saved[0])
        SetCurrentFolder(m_saved);
}
