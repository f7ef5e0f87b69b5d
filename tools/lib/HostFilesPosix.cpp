// SPDX-License-Identifier: Zlib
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
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host {

// Implements file, process and machine queries with POSIX calls, plus /proc where it is present.
// Status and LinkStatus fill a FileStatus through FromStat, and the device and index stored there
// are what OpenScannedFile later compares with the file it has open. RemoveTree walks folders with
// ListFolder, and ProcessStart asks ProcessExists before reading /proc. File operations report
// failure as false or null, mostly leaving errno from the failing call.
const char kSeparator[] = "/";
const bool kWindows = false;
namespace {

// Leaves status.link alone, so LinkStatus can set it first. For a link seen by lstat, folder and
// regular both come out false.
void FromStat(const struct stat& info, FileStatus& status)
{
    status.folder = S_ISDIR(info.st_mode);
    status.regular = S_ISREG(info.st_mode);
    status.size = uint64_t(info.st_size);
    status.mode = uint32_t(info.st_mode & 0777);
    status.device = uint64_t(info.st_dev);
    status.index = uint64_t(info.st_ino);
    status.mine = info.st_uid == geteuid();
}

// Returns at most 255 characters, without the line end so the text can be embedded in
// MachineIdentity's lines. A file that is absent or empty gives an empty string.
std::string FirstLine(const char* path)
{
    std::FILE* file = std::fopen(path, "r");
    if (!file)
        return "";
    char line[256] = {0};
    if (!std::fgets(line, sizeof line, file))
        line[0] = 0;
    std::fclose(file);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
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
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (dirent* item = readdir(dir)) {
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
            names.push_back(item->d_name);
        errno = 0;
    }
    // closedir may change errno, so the value from readdir is kept for the result and for the
    // caller. Names read before an error stay in the list.
    int error = errno;
    closedir(dir);
    errno = error;
    return error == 0;
}

bool MakeUniqueFolder(const std::string& parent, const std::string& stem, std::string& path)
{
    std::string pattern = parent + "/" + stem + "XXXXXX";
    // mkdtemp writes the chosen letters over the six X's in place, so it needs a writable,
    // zero-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        return false;
    path = buffer.data();
    return true;
}

bool CreateNewFile(const std::string& path)
{
    // O_EXCL fails on any existing name, even a dangling link, so nothing already there is opened
    // or truncated. The umask still trims 0666.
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

// A path that is already gone counts as removed. lstat keeps a link from being followed: the link
// itself is unlinked and its target stays.
bool RemoveTree(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return unlink(path.c_str()) == 0;
    std::vector<std::string> names;
    bool ok = ListFolder(path, names);
    // The recursive call stands before "&& ok" so that one failure does not stop the remaining
    // entries from being removed.
    for (const std::string& name : names)
        ok = RemoveTree(path + "/" + name) && ok;
    return rmdir(path.c_str()) == 0 && ok;
}

std::FILE* OpenScannedFile(const std::string& path, const FileStatus& expected, bool& otherFile)
{
    otherFile = false;
    // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before fstat can
    // reject it.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        otherFile = errno == ELOOP; // a link now
        return nullptr;
    }
    struct stat info;
    // The checks use the open descriptor, not the path, so a rename after open cannot change which
    // file they describe.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_dev) != expected.device ||
        uint64_t(info.st_ino) != expected.index) {
        close(fd);
        otherFile = true;
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds; on failure it must be closed here.
    if (!file)
        close(fd);
    return file;
}

std::string MachineIdentity()
{
    // gethostname may leave a truncated name unterminated; the byte held back stays zero.
    char name[256] = {0};
    if (gethostname(name, sizeof name - 1) != 0)
        name[0] = 0;
    struct stat ns;
    // The inode number identifies the PID namespace: the same pid in two namespaces can mean
    // different processes.
    std::string pidns = stat("/proc/self/ns/pid", &ns) == 0 ? std::to_string(uint64_t(ns.st_ino)) : "-";
    std::string boot = FirstLine("/proc/sys/kernel/random/boot_id");
    return std::string("host ") + name + "\nboot " + (boot.empty() ? "-" : boot) + "\npidns " + pidns + "\n";
}

// Returns an empty string for no such process, "running" when it exists but its start cannot be
// read, and otherwise the tick count as text.
std::string ProcessStart(int pid)
{
    if (pid <= 0 || !ProcessExists(pid))
        return "";
    // Field 22 of /proc/PID/stat, after the name in parentheses (which
    // may hold anything): the start in clock ticks after boot.
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file)
        return "running"; // no /proc: alive, start unknown
    char buffer[1024] = {0};
    size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    std::string stat(buffer, length);
    size_t at = stat.rfind(')');
    // The last ')' ends field 2. The first pass finds the space before field 3, and the twentieth
    // the space before field 22.
    for (int field = 2; at != std::string::npos && field < 22; ++field)
        at = stat.find(' ', at + 1);
    if (at == std::string::npos)
        return "running";
    return stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
}

bool FreeSpace(const std::string& folder, uint64_t& bytes)
{
    struct statvfs info;
    if (statvfs(folder.c_str(), &info) != 0)
        return false;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize rather than
    // f_bsize.
    bytes = uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
    return true;
}

std::string QuoteForShell(const std::string& path)
{
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and
    // reopens it: it's becomes 'it'\''s'.
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int RunCommand(const std::string& command)
{
    int status = std::system(command.c_str());
    // A command ended by a signal gives -1, just like one that could not be started.
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int ProcessId()
{
    return int(getpid());
}

bool ProcessExists(int pid)
{
    // Signal 0 delivers nothing and only checks. EPERM means the process exists but belongs to
    // someone else, so only ESRCH counts as absent.
    return kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

bool OutputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

std::string ProgramFile()
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero and cuts silently, so a completely filled buffer is
    // treated as a truncated path.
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
