// SPDX-License-Identifier: Zlib
// Files and folders as the stub uses them.
//
// Paths are narrow texts: bytes on POSIX; UTF-8 on Windows, where every
// call converts them to the system's wide form, so that a name means the
// same characters on every Windows, whatever its ANSI code page. Files
// are handles read at an offset and written in order; nothing the stub
// opens is ever inherited by a program it starts (close-on-exec on POSIX,
// not inheritable on Windows), and nothing is opened through a name that
// blocks (a FIFO) or, where a file is created, through a link.
//
// Each call goes through the system-call table (SystemCalls.h), which
// only the tests see. Each target has its own implementation file
// (FileSystemPosix.cpp, FileSystemWindows.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef intptr_t FileHandle;
const FileHandle NO_FILE = -1;

// Why a call failed, as far as its callers tell the causes apart.
enum FileFailure {
    FILE_FAILED,    // any other cause
    FILE_MISSING,   // the name, or a folder on its way, does not exist
    FILE_EXISTS,    // something has that name already
    FILE_DISK_FULL, // the volume (or a quota or size limit) has no room
    FILE_NOT_PLAIN  // not a regular file (a folder, a FIFO, a device)
};

// Which file a handle or name stands for: the device (0 on Windows, see
// QueryFile) and the file number (inode, file index), the same for every
// name and handle of one file.
struct CFileIdentity {
    uint64_t m_volume;
    uint64_t m_index;
};

inline bool operator==(const CFileIdentity& a, const CFileIdentity& b)
{
    return a.m_volume == b.m_volume && a.m_index == b.m_index;
}

inline bool operator<(const CFileIdentity& a, const CFileIdentity& b)
{
    return a.m_volume < b.m_volume || (a.m_volume == b.m_volume && a.m_index < b.m_index);
}

struct CFileInfo {
    uint64_t m_size;
    bool m_regular; // a regular file
    bool m_folder;  // a real folder: not a link to one, not a junction
    bool m_link;    // a symbolic link or junction itself (links not followed)
    CFileIdentity m_identity;
};

// The longest path, in bytes of its narrow form with the terminator, that
// the stub builds: PATH_MAX on POSIX; on Windows MAX_PATH UTF-16 units,
// which may take three bytes each as UTF-8.
#ifdef _WIN32
const size_t PATH_BUFFER_SIZE = 3 * 260;
#else
const size_t PATH_BUFFER_SIZE = 4096;
#endif

// Whether the system takes path as a full path of a file: on Windows fewer
// than MAX_PATH UTF-16 units; on POSIX fewer than PATH_MAX bytes, and no
// component longer than NAME_MAX bytes.
bool FitsPathLimit(const char* path);

// Opens an existing file for reading, without waiting for a writer (a
// FIFO opens at once). NO_FILE when it cannot be opened; why, when given,
// says why.
FileHandle OpenForReading(const char* path, FileFailure* why = nullptr);

// Creates the file path, which must not exist (a link of that name counts
// as existing and is never followed), for writing. mode is the file's
// permission bits on POSIX (less the process's file-creation mask), and
// nothing on Windows.
FileHandle CreateNewFile(const char* path, unsigned mode, FileFailure* why);

// Opens the existing regular file path for writing and empties it; a
// link of that name is not followed.
FileHandle OverwriteFile(const char* path, FileFailure* why);

// Reads up to size bytes at offset; got is how many came (0 at the end).
// False when the read failed.
bool ReadAt(FileHandle file, void* buffer, uint32_t size, uint64_t offset, uint32_t* got);

// Writes all size bytes behind what was written before. False when they
// could not all be written; why says why.
bool WriteAll(FileHandle file, const void* data, uint32_t size, FileFailure* why);

// Closes the handle; false when the system reports an error (data that a
// full disk would not take).
bool CloseFile(FileHandle file);

// The size, kind and identity of an open file. On Windows every identity
// is the number on its volume alone (m_volume 0): the identities compared
// are all of names inside the private working folder, on its volume.
bool QueryFile(FileHandle file, CFileInfo* info);

// Sets the file's permission bits exactly (POSIX; nothing on Windows).
void SetFilePermissions(FileHandle file, unsigned mode);

// The bits that the process's file-creation mask takes from a new file's
// mode (POSIX; 0 on Windows).
unsigned GetCreationMask();

// What is at path: INVALID_FILE_ATTRIBUTES when it cannot be queried,
// else FILE_ATTRIBUTE_DIRECTORY for a folder (links followed) or
// FILE_ATTRIBUTE_NORMAL.
uint32_t GetPathAttributes(const char* path);

// True when anything at all has the name path: a file, a folder, or a
// symbolic link, which is not followed (a dangling link takes its name too).
bool NameExists(const char* path);

// The identity of the folder at path itself, a link not followed; false
// when it is not a real folder.
bool GetFolderIdentity(const char* path, CFileIdentity* identity);

// Makes the folder path, which must not exist: 0 when made, -1 otherwise.
int MakeFolder(const char* path);

// Makes the folder path, which must not exist, so that only the current
// user (and on Windows SYSTEM and the Administrators) can enter it: mode
// 0700 on POSIX; on Windows an access list of its own, protected from
// what the folder it is made in would pass on, which the files made in it
// inherit. 0 when it was made, -1 otherwise.
int MakePrivateFolder(const char* path);

// Removes the empty folder path (a link of that name is not followed).
bool RemoveFolder(const char* path);

// Deletes the file path (a link of that name is deleted, not followed).
bool DeletePath(const char* path);

// Whether deleting inside a folder needs the identity of the file meant
// (CFolderWalk::DeleteHere): on Windows, where Wine's calls follow a Unix
// link to what it leads to, a name is deleted only while it is still the
// file that was made. POSIX deletes a name itself, relative to its folder,
// and needs none.
bool DeletionChecksIdentity();

// The bytes free for this user on the volume that holds folder.
bool GetFreeDiskBytes(const char* folder, uint64_t* bytes);

// The temporary directory with one trailing separator and its length; 0
// when there is none or it does not fit size bytes with its terminator.
// Windows: GetTempPath2 where the system has it (SYSTEM then gets its own
// private folder), else GetTempPath.
uint32_t GetTempFolder(char* buffer, uint32_t size);

// The current directory, or false (and an empty buffer) when it does not
// fit size bytes.
bool GetCurrentFolder(char* buffer, size_t size);
bool SetCurrentFolder(const char* path);
