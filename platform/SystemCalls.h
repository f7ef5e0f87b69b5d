// SPDX-License-Identifier: Zlib
// The table of the system calls that can fail.
//
// Every call of the file, folder and process facilities (FileSystem.h,
// Process.h) that touches the system goes through one entry of this table;
// each entry starts out as the target's real call. Only platform/ and the
// tests use the table: a test replaces entries to make any one call fail
// (FaultInjection.h), and counts the calls a run makes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/FileSystem.h"
#include "platform/Process.h"

struct CSystemCalls {
    // "open": an existing file, for reading.
    FileHandle (*m_open)(const char* path, FileFailure* why);
    // "create": a new file (replace false) or an existing one emptied.
    FileHandle (*m_create)(const char* path, unsigned mode, bool replace, FileFailure* why);
    // "read": at an offset.
    bool (*m_read)(FileHandle file, void* buffer, uint32_t size, uint64_t offset, uint32_t* got);
    // "write": behind what was written.
    bool (*m_write)(FileHandle file, const void* data, uint32_t size, FileFailure* why);
    // "close".
    bool (*m_close)(FileHandle file);
    // "query": an open file's size, kind and identity.
    bool (*m_query)(FileHandle file, CFileInfo* info);
    // "stat": what is at a path, links followed or not; or (folder not
    // NO_FILE) what has the name in an open folder, links not followed.
    bool (*m_stat)(FileHandle folder, const char* name, const char* path, bool followLinks, CFileInfo* info);
    // "mkdir": a new folder, private or not.
    int (*m_makeFolder)(const char* path, bool isPrivate);
    // "rmdir": an empty folder, by its name in an open folder or (folder
    // NO_FILE) by path; each target uses the form it can.
    bool (*m_removeFolder)(FileHandle folder, const char* name, const char* path);
    // "delete": a file, in the same two forms; with identity (where
    // DeletionChecksIdentity()), only while the name is that file.
    bool (*m_delete)(FileHandle folder, const char* name, const char* path, const CFileIdentity* identity);
    // "opendir": a folder inside an open one, never through a link.
    FileHandle (*m_openFolder)(FileHandle parent, const char* name, const char* path, CFileInfo* info);
    // "chmod": an open file's permission bits.
    void (*m_setPermissions)(FileHandle file, unsigned mode);
    // "space": the bytes free on a folder's volume.
    bool (*m_freeSpace)(const char* folder, uint64_t* bytes);
    // "temp": the temporary directory.
    uint32_t (*m_tempFolder)(char* buffer, uint32_t size);
    // "spawn": a program started (elevated: through the system's prompt
    // for administrator rights, where there is one).
    StartResult (*m_start)(const CStartRequest& request, bool elevated, CStartedProcess* process);
};

// The target's real program start (Process{Posix,Windows}.cpp).
StartResult RealStartProgram(const CStartRequest& request, bool elevated, CStartedProcess* process);

// The table in use.
CSystemCalls& GetSystemCalls();

// The table as the process started: the real calls.
const CSystemCalls& GetRealSystemCalls();
