#include "fs/SavedDirectory.h"

CSavedDirectory::CSavedDirectory(const char* path)
{
    m_saved[0] = 0;
    DWORD length = GetCurrentDirectoryA(MAX_PATH, m_saved);
    if (length == 0 || length >= MAX_PATH)
        m_saved[0] = 0; // too long to keep: nothing to restore
    SetCurrentDirectoryA(path);
}

CSavedDirectory::~CSavedDirectory()
{
    if (m_saved[0])
        SetCurrentDirectoryA(m_saved);
}
