// SPDX-License-Identifier: Zlib
#include "platform/FileSystem.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/SystemCalls.h"
#include "platform/Win32Api.h"

namespace {

// Turns errno into the few causes that callers tell apart. ENOTDIR counts as missing because a
// file stands where the path needs a folder: for "a/b" with a plain file "a", there can be no "b".
FileFailure FailureOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FILE_MISSING;
    case EEXIST:
        return FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
        return FILE_DISK_FULL;
    case EISDIR:
        return FILE_NOT_PLAIN;
    default:
        return FILE_FAILED;
    }
}

void Tell(FileFailure* why, FileFailure failure)
{
    if (why)
        *why = failure;
}

void FillInfo(const struct stat& status, CFileInfo* info)
{
    // Only a regular file has a size here; whatever st_size holds for a folder or link is reported
    // as 0.
    info->m_size = S_ISREG(status.st_mode) ? uint64_t(status.st_size) : 0;
    info->m_regular = S_ISREG(status.st_mode);
    info->m_folder = S_ISDIR(status.st_mode);
    info->m_link = S_ISLNK(status.st_mode);
    info->m_identity.m_volume = uint64_t(status.st_dev);
    info->m_identity.m_index = uint64_t(status.st_ino);
}

// The real calls.

FileHandle RealOpen(const char* path, FileFailure* why)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        Tell(why, FailureOf(errno));
        return NO_FILE;
    }
    // Only a regular file is read: a folder, a FIFO or a device (opened
    // without waiting for a writer) is refused here, as on Windows.
    struct stat status;
    // The open descriptor is checked, not the path, so the file judged is the file later read even
    // if the name is replaced meanwhile.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        Tell(why, FILE_NOT_PLAIN);
        return NO_FILE;
    }
    return FileHandle(fd);
}

FileHandle RealCreate(const char* path, unsigned mode, bool replace, FileFailure* why)
{
    // Replacing leaves out O_CREAT, so a missing file is an error; creating adds O_EXCL, so an
    // existing one is.
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (replace ? O_TRUNC : O_CREAT | O_EXCL);
    int fd = open(path, flags, mode_t(mode & 0777));
    // O_NOFOLLOW refuses a link with ELOOP, which is told as a name already taken.
    if (fd < 0)
        Tell(why, errno == ELOOP ? FILE_EXISTS : FailureOf(errno));
    return fd < 0 ? NO_FILE : FileHandle(fd);
}

bool RealRead(FileHandle file, void* buffer, uint32_t size, uint64_t offset, uint32_t* got)
{
    for (;;) {
        // pread leaves the file position alone. It may return fewer bytes than asked, and the
        // caller gets that count; only an interrupted call is repeated.
        ssize_t count = pread(int(file), buffer, size, off_t(offset));
        if (count >= 0) {
            *got = uint32_t(count);
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

bool RealWrite(FileHandle file, const void* data, uint32_t size, FileFailure* why)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // write may take only part of the data: if 6 of 10 bytes go out, the next round starts 6
        // bytes further with 4 left.
        ssize_t count = write(int(file), bytes, size);
        if (count < 0 && errno == EINTR)
            continue;
        // A count of 0 must end the loop, which would otherwise never advance; errno says nothing
        // then, so it is told as a full disk.
        if (count <= 0) {
            Tell(why, count < 0 ? FailureOf(errno) : FILE_DISK_FULL);
            return false;
        }
        bytes += count;
        size -= uint32_t(count);
    }
    return true;
}

bool RealClose(FileHandle file)
{
    // A close that a signal interrupts has closed the descriptor anyway.
    return close(int(file)) == 0 || errno == EINTR;
}

bool RealQuery(FileHandle file, CFileInfo* info)
{
    struct stat status;
    if (fstat(int(file), &status) != 0)
        return false;
    FillInfo(status, info);
    return true;
}

bool RealStat(FileHandle folder, const char* name, const char* path, bool followLinks, CFileInfo* info)
{
    struct stat status;
    // With an open folder, name is looked up inside it, and path and followLinks are ignored: a
    // link is seen as itself.
    if (folder != NO_FILE) {
        if (fstatat(int(folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
    } else if (!path || !*path || (followLinks ? stat(path, &status) : lstat(path, &status)) != 0) {
        return false;
    }
    FillInfo(status, info);
    return true;
}

int RealMakeFolder(const char* path, bool isPrivate)
{
    // The mode is given to mkdir itself, so a private folder is at no moment open to others.
    return mkdir(path, isPrivate ? 0700 : 0777) == 0 ? 0 : -1;
}

bool RealRemoveFolder(FileHandle folder, const char* name, const char* path)
{
    if (folder == NO_FILE)
        return rmdir(path) == 0;
    // Without AT_REMOVEDIR, unlinkat would try to delete a file instead of a folder.
    return unlinkat(int(folder), name, AT_REMOVEDIR) == 0;
}

bool RealDelete(FileHandle folder, const char* name, const char* path, const CFileIdentity*)
{
    if (folder == NO_FILE) {
        struct stat status;
        // Folders are refused before unlink is tried. lstat looks at the name itself, so a link to
        // a folder can still be deleted.
        return lstat(path, &status) == 0 && !S_ISDIR(status.st_mode) && unlink(path) == 0;
    }
    return unlinkat(int(folder), name, 0) == 0;
}

FileHandle RealOpenFolder(FileHandle parent, const char* name, const char* path, CFileInfo* info)
{
    int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int fd = parent == NO_FILE ? open(path, flags) : openat(int(parent), name, flags);
    if (fd < 0)
        return NO_FILE;
    struct stat status;
    // info is filled from the descriptor that is returned, so its identity belongs to the folder
    // held open.
    if (fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) {
        close(fd);
        return NO_FILE;
    }
    FillInfo(status, info);
    return fd;
}

void RealSetPermissions(FileHandle file, unsigned mode)
{
    // Unlike the mode given to open, this one is not reduced by the creation mask, and the set-id
    // and sticky bits pass too.
    fchmod(int(file), mode_t(mode & 07777));
}

bool RealFreeSpace(const char* folder, uint64_t* bytes)
{
    // f_bavail leaves out blocks reserved for the superuser and counts in units of f_frsize: 1000
    // blocks of 4096 give 4096000 bytes.
    struct statvfs status;
    if (statvfs(folder, &status) != 0)
        return false;
    *bytes = uint64_t(status.f_bavail) * uint64_t(status.f_frsize);
    return true;
}

uint32_t RealTempFolder(char* buffer, uint32_t size)
{
    DWORD length = GetTempPathA(size, buffer);
    // The terminator needs a byte as well: with size 5, a length of 4 is returned but 5 becomes 0.
    return length < size ? length : 0;
}

// The entries are matched by position, so their order must be that of the members of CSystemCalls.
const CSystemCalls kRealCalls = {
    RealOpen, RealCreate, RealRead, RealWrite, RealClose, RealQuery, RealStat, RealMakeFolder,
    RealRemoveFolder, RealDelete, RealOpenFolder, RealSetPermissions, RealFreeSpace, RealTempFolder,
    RealStartProgram,
};

// The working copy, which GetSystemCalls hands out by reference so that entries can be replaced;
// kRealCalls stays constant to restore them from.
CSystemCalls s_calls = kRealCalls;

} // namespace

CSystemCalls& GetSystemCalls()
{
    return s_calls;
}

const CSystemCalls& GetRealSystemCalls()
{
    return kRealCalls;
}

bool FitsPathLimit(const char* path)
{
    size_t length = strlen(path);
    if (length >= PATH_MAX)
        return false;
    size_t component = 0;
    for (size_t i = 0; i < length; ++i) {
        // A separator starts the count again: "/ab/c" gives 0, 1, 2, 0, 1.
        component = path[i] == '/' ? 0 : component + 1;
        if (component > NAME_MAX)
            return false;
    }
    return true;
}

unsigned GetCreationMask()
{
    // Read once: umask() can only be read by setting it.
    static int s_mask = -1;
    // The mask is 022 for the moment between the two calls, then put back. A mask changed after
    // the first call is not noticed.
    if (s_mask < 0) {
        mode_t mask = umask(022);
        umask(mask);
        s_mask = int(mask & 0777);
    }
    return unsigned(s_mask);
}

bool NameExists(const char* path)
{
    CFileInfo info;
    // A query that fails for another cause, such as a folder that may not be searched, also
    // answers false.
    return s_calls.m_stat(NO_FILE, nullptr, path, false, &info);
}

bool DeletionChecksIdentity()
{
    // RealDelete ignores the identity it is given.
    return false;
}

bool GetCurrentFolder(char* buffer, size_t size)
{
    // Tested first, because the failure path below writes a terminator, which needs one byte.
    if (size == 0)
        return false;
    if (!getcwd(buffer, size)) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

bool SetCurrentFolder(const char* path)
{
    return path && chdir(path) == 0;
}
