#include "HostFiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

const char kSeparator[] = "/";
const bool kWindows = false;
namespace {

void FromStat(const struct stat& info, FileStatus& status)
{
    status.folder = S_ISDIR(info.st_mode);
    status.regular = S_ISREG(info.st_mode);
    status.size = uint64_t(info.st_size);
    status.mode = uint32_t(info.st_mode & 0777);
}

} // namespace

bool Status(const std::string& path, FileStatus& status)
{
    status = FileStatus();
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    FromStat(info, status);
    return true;
}

bool LinkStatus(const std::string& path, FileStatus& status)
{
    status = FileStatus();
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return false;
    status.link = S_ISLNK(info.st_mode);
    FromStat(info, status);
    return true;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names)
{
    names.clear();
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    errno = 0;
    while (dirent* item = readdir(dir)) {
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
            names.push_back(item->d_name);
        errno = 0;
    }
    int error = errno;
    closedir(dir);
    errno = error;
    return error == 0;
}

bool MakeUniqueFolder(const std::string& parent, const std::string& stem, std::string& path)
{
    std::string pattern = parent + "/" + stem + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        return false;
    path = buffer.data();
    return true;
}

bool CreateNewFile(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool RenameReplacing(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

int ProcessId()
{
    return int(getpid());
}

bool ProcessExists(int pid)
{
    return kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

bool OutputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

std::string ProgramFile()
{
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
    if (length <= 0 || size_t(length) >= sizeof(buffer))
        return "";
    return std::string(buffer, size_t(length));
}

std::string TempDirectory()
{
    const char* directory = std::getenv("TMPDIR");
    if (directory && *directory)
        return directory;
    return "/tmp";
}

} // namespace host
