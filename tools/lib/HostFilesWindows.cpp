#include "HostFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <direct.h>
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
    return true;
}

bool LinkStatus(const std::string& path, FileStatus& status)
{
    return Status(path, status);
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
