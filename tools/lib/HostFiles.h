// HostFiles: the few file-system and process calls of the tools that
// differ between POSIX and Windows, behind one interface (one whole file
// per target: HostFilesPosix.cpp, HostFilesWindows.cpp). Paths are UTF-8
// on both (on Windows through the program's UTF-8 code page). Failures
// leave errno set, so that callers report them with std::strerror.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

// What the tools put between a folder and a name: what the system writes.
extern const char kSeparator[];

// True in the Windows build.
extern const bool kWindows;

// A UTF-8 path as std::filesystem takes it, and a std::filesystem path as
// UTF-8 text (GenericText: with '/' between the parts). On POSIX they
// change nothing; on Windows the library's own narrow conversions would
// take every byte of a UTF-8 name for one character.
std::filesystem::path FsPath(const std::string& path);
std::string FsText(const std::filesystem::path& path);
std::string FsGenericText(const std::filesystem::path& path);

// The folder that holds path: its parent, or "." for a bare name.
std::string FolderOf(const std::string& path);

struct FileStatus {
    bool folder = false;
    bool regular = false;
    bool link = false;  // a symbolic link itself (LinkStatus only; never on Windows)
    uint64_t size = 0;
    uint32_t mode = 0;  // the permission bits, 0777 at most
};

// The file that path names, following symbolic links.
bool Status(const std::string& path, FileStatus& status);

// The same, but a symbolic link is reported as one.
bool LinkStatus(const std::string& path, FileStatus& status);

// The names in folder, without "." and "..", in the order the system gives.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// Creates a new folder named stem followed by six characters in parent.
bool MakeUniqueFolder(const std::string& parent, const std::string& stem, std::string& path);

// Creates path as a new, empty file, never through a symbolic link: fails
// when anything, a link included, is already there.
bool CreateNewFile(const std::string& path);

// Renames from to to, replacing a file that is there.
bool RenameReplacing(const std::string& from, const std::string& to);

int ProcessId();

// Whether a process with the ID exists (one of another user counts).
bool ProcessExists(int pid);

// Whether standard output is a terminal (on Windows: a console).
bool OutputIsTerminal();

// This program's own file, or empty when the system does not tell.
std::string ProgramFile();

// The folder for temporary files: TMPDIR, else the system's.
std::string TempDirectory();

} // namespace host
