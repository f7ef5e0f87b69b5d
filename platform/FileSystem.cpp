// SPDX-License-Identifier: Zlib
// The file and folder calls that are the same on every target: each goes
// through the table of system calls (SystemCalls.h), which holds the
// target's own calls unless a test has replaced one.
#include "platform/FileSystem.h"

#include "platform/Platform.h"
#include "platform/SystemCalls.h"

FileHandle OpenForReading(const char* path, FileFailure* why)
{
    return GetSystemCalls().m_open(path, why);
}

FileHandle CreateNewFile(const char* path, unsigned mode, FileFailure* why)
{
    // The false asks for a new file only, so a name already taken makes the call fail.
    return GetSystemCalls().m_create(path, mode, false, why);
}

FileHandle OverwriteFile(const char* path, FileFailure* why)
{
    // Mode 0 has no effect on permissions here: replacing opens an existing file and never creates
    // one.
    return GetSystemCalls().m_create(path, 0, true, why);
}

bool ReadAt(FileHandle file, void* buffer, uint32_t size, uint64_t offset, uint32_t* got)
{
    *got = 0;
    // The count is cleared first, so a failed read cannot leave the caller with an old one.
    return GetSystemCalls().m_read(file, buffer, size, offset, got);
}

bool WriteAll(FileHandle file, const void* data, uint32_t size, FileFailure* why)
{
    return GetSystemCalls().m_write(file, data, size, why);
}

bool CloseFile(FileHandle file)
{
    // NO_FILE counts as closed without a system call, so clean-up code may pass a handle that was
    // never opened.
    return file == NO_FILE || GetSystemCalls().m_close(file);
}

bool QueryFile(FileHandle file, CFileInfo* info)
{
    return GetSystemCalls().m_query(file, info);
}

void SetFilePermissions(FileHandle file, unsigned mode)
{
    GetSystemCalls().m_setPermissions(file, mode);
}

uint32_t GetPathAttributes(const char* path)
{
    CFileInfo info;
    // NO_FILE with a null name means that path alone says what to look up. The true follows links,
    // so a link to a folder is reported as a folder.
    if (!GetSystemCalls().m_stat(NO_FILE, nullptr, path, true, &info))
        return INVALID_FILE_ATTRIBUTES;
    return info.m_folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

bool GetFolderIdentity(const char* path, CFileIdentity* identity)
{
    CFileInfo info;
    // With links not followed, a link to a folder comes back with m_folder false and is refused.
    // The caller's identity is written only on success.
    if (!GetSystemCalls().m_stat(NO_FILE, nullptr, path, false, &info) || !info.m_folder)
        return false;
    *identity = info.m_identity;
    return true;
}

int MakeFolder(const char* path)
{
    return GetSystemCalls().m_makeFolder(path, false);
}

int MakePrivateFolder(const char* path)
{
    return GetSystemCalls().m_makeFolder(path, true);
}

bool RemoveFolder(const char* path)
{
    return GetSystemCalls().m_removeFolder(NO_FILE, nullptr, path);
}

bool DeletePath(const char* path)
{
    // The last null is the identity: none is given, so whatever has the name now is deleted,
    // without a check that it is a particular file.
    return GetSystemCalls().m_delete(NO_FILE, nullptr, path, nullptr);
}

bool GetFreeDiskBytes(const char* folder, uint64_t* bytes)
{
    return GetSystemCalls().m_freeSpace(folder, bytes);
}

uint32_t GetTempFolder(char* buffer, uint32_t size)
{
    return GetSystemCalls().m_tempFolder(buffer, size);
}
