// SPDX-License-Identifier: Zlib
#include "HostFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace host {

const char kSeparator[] = "\\";
const bool kWindows = true;
namespace {

// A Win32 failure as the nearest errno, for the messages of strerror.
void SetErrnoFromLastError()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    default:
        errno = EIO;
        break;
    }
}

// The identity of the file that handle has open, and whether it is a
// reparse point.
bool IdentityOf(HANDLE handle, FileStatus& status, DWORD& attributes)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        SetErrnoFromLastError();
        return false;
    }
    status.device = info.dwVolumeSerialNumber;
    status.index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    attributes = info.dwFileAttributes;
    return true;
}

// Opens path for its attributes only: a folder too, and with flags
// FILE_FLAG_OPEN_REPARSE_POINT the link or junction itself.
HANDLE OpenForAttributes(const std::string& path, DWORD flags)
{
    return CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

void ReadIdentity(const std::string& path, FileStatus& status, DWORD flags)
{
    HANDLE handle = OpenForAttributes(path, flags);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    DWORD attributes;
    IdentityOf(handle, status, attributes);
    CloseHandle(handle);
}

} // namespace

bool Status(const std::string& path, FileStatus& status)
{
    status = FileStatus();
    // The C library's stat refuses a folder named with a separator at the
    // end ("payload/"), which POSIX takes; a root ("C:\\", "/") keeps it.
    std::string name = path;
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\') &&
           !(name.size() == 3 && name[1] == ':'))
        name.pop_back();
    struct _stat64 info;
    if (_stat64(name.c_str(), &info) != 0)
        return false;
    status.folder = (info.st_mode & _S_IFMT) == _S_IFDIR;
    status.regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    status.size = uint64_t(info.st_size);
    // Windows has the read-only attribute and the program extensions for
    // bits, given to owner, group and others alike: as a umask of 022
    // leaves them, 0644 or 0755 (0444, 0555 when read-only).
    status.mode = uint32_t(info.st_mode & 0777) & ~uint32_t(022);
    status.mine = true;
    ReadIdentity(name, status, 0);
    return true;
}

// Whether the file open as handle is known by another path than path: a
// link that Wine shows as a plain file (a POSIX symbolic link to a file).
bool ReachedThroughLink(HANDLE handle, const std::string& path)
{
    char final[MAX_PATH * 3], full[MAX_PATH * 3];
    DWORD finalLength = GetFinalPathNameByHandleA(handle, final, DWORD(sizeof final), FILE_NAME_NORMALIZED);
    DWORD fullLength = GetFullPathNameA(path.c_str(), DWORD(sizeof full), full, nullptr);
    if (finalLength == 0 || finalLength >= sizeof final || fullLength == 0 || fullLength >= sizeof full)
        return false;
    std::string reached(final, finalLength), named(full, fullLength);
    if (reached.compare(0, 4, "\\\\?\\") == 0)
        reached.erase(0, 4);
    return CompareStringOrdinal(std::wstring(reached.begin(), reached.end()).c_str(), -1,
                                std::wstring(named.begin(), named.end()).c_str(), -1, TRUE) != CSTR_EQUAL;
}

bool LinkStatus(const std::string& path, FileStatus& status)
{
    // A reparse point (a symbolic link, a junction) is reported as itself,
    // as lstat reports a link: neither a folder nor a regular file.
    status = FileStatus();
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetErrnoFromLastError();
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (!Status(path, status))
            return false;
        HANDLE handle = status.regular ? OpenForAttributes(path, FILE_FLAG_OPEN_REPARSE_POINT) : INVALID_HANDLE_VALUE;
        if (handle != INVALID_HANDLE_VALUE) {
            if (ReachedThroughLink(handle, path)) {
                status = FileStatus();
                status.link = true;
                status.mine = true;
            }
            CloseHandle(handle);
        }
        return true;
    }
    status.link = true;
    status.mine = true;
    ReadIdentity(path, status, FILE_FLAG_OPEN_REPARSE_POINT);
    return true;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names)
{
    names.clear();
    WIN32_FIND_DATAA item;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &item);
    if (find == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return false;
    }
    do {
        if (std::strcmp(item.cFileName, ".") != 0 && std::strcmp(item.cFileName, "..") != 0)
            names.push_back(item.cFileName);
    } while (FindNextFileA(find, &item));
    bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    if (!complete)
        SetErrnoFromLastError();
    FindClose(find);
    return complete;
}

bool MakeUniqueFolder(const std::string& parent, const std::string& stem, std::string& path)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint32_t seed = uint32_t(GetTickCount()) * 2654435761u ^ uint32_t(GetCurrentProcessId());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = parent + kSeparator + stem;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 1103515245u + 12345u;
            name += kLetters[(seed >> 16) % 36];
        }
        if (CreateDirectoryA(name.c_str(), nullptr)) {
            path = name;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            SetErrnoFromLastError();
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

bool CreateNewFile(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return false;
    }
    CloseHandle(file);
    return true;
}

bool RenameReplacing(const std::string& from, const std::string& to)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    SetErrnoFromLastError();
    return false;
}

bool RemoveTree(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    bool ok = true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::vector<std::string> names;
        ok = ListFolder(path, names);
        for (const std::string& name : names)
            ok = RemoveTree(path + "\\" + name) && ok;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesA(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    // A junction or a link to a folder goes as a folder, itself, empty or not.
    bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path.c_str()) : DeleteFileA(path.c_str());
    if (!removed)
        SetErrnoFromLastError();
    return removed && ok;
}

std::FILE* OpenScannedFile(const std::string& path, const FileStatus& expected, bool& otherFile)
{
    otherFile = false;
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        SetErrnoFromLastError();
        return nullptr;
    }
    FileStatus found;
    DWORD attributes = 0;
    if (!IdentityOf(handle, found, attributes) ||
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) || !SameFile(found, expected)) {
        CloseHandle(handle);
        otherFile = true;
        return nullptr;
    }
    int fd = _open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "rb");
    if (!file)
        _close(fd);
    return file;
}

std::string MachineIdentity()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {0};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size))
        name[0] = 0;
    return std::string("host ") + name + "\nboot -\npidns -\n";
}

std::string ProcessStart(int pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER ? "" : "running";
    FILETIME created, exited, kernel, user;
    DWORD code = 0;
    std::string start;
    if (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE)
        start = "";
    else if (GetProcessTimes(process, &created, &exited, &kernel, &user))
        start = std::to_string((uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime);
    else
        start = "running";
    CloseHandle(process);
    return start;
}

bool FreeSpace(const std::string& folder, uint64_t& bytes)
{
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExA(folder.c_str(), &available, &total, &free)) {
        SetErrnoFromLastError();
        return false;
    }
    bytes = available.QuadPart;
    return true;
}

std::string QuoteForShell(const std::string& path)
{
    return "\"" + path + "\""; // Windows names hold no '"'
}

int RunCommand(const std::string& command)
{
    // cmd /c takes off the first and the last quote of the line: the
    // command inside a pair of its own keeps its quotes.
    return std::system(("\"" + command + "\"").c_str());
}

int ProcessId()
{
    return int(GetCurrentProcessId());
}

bool ProcessExists(int pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

bool OutputIsTerminal()
{
    // _isatty also holds for NUL and the other character devices.
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::string ProgramFile()
{
    char buffer[MAX_PATH * 3];
    DWORD length = GetModuleFileNameA(nullptr, buffer, DWORD(sizeof(buffer)));
    if (length == 0 || length >= sizeof(buffer))
        return "";
    return std::string(buffer, length);
}

std::string TempDirectory()
{
    const char* directory = std::getenv("TMPDIR");
    if (directory && *directory)
        return directory;
    char buffer[MAX_PATH * 3];
    DWORD length = GetTempPathA(DWORD(sizeof(buffer)), buffer);
    if (length == 0 || length >= sizeof(buffer))
        return ".";
    std::string path(buffer, length);
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path;
}

} // namespace host
