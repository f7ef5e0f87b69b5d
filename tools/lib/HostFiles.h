// SPDX-License-Identifier: Zlib
// HostFiles: the few file-system and process calls of the tools that
// differ between POSIX and Windows, behind one interface (one whole file
// per target: HostFilesPosix.cpp, HostFilesWindows.cpp). Paths are UTF-8
// on both (on Windows through the program's UTF-8 code page). Failures
// leave errno set, so that callers report them with std::strerror.
#pragma once

#include <cstdint>
#include <cstdio>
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
    // LinkStatus only: a symbolic link itself; on Windows any reparse point
    // (a symbolic link or a junction, to a file or a folder).
    bool link = false;
    uint64_t size = 0;
    uint32_t mode = 0;  // the permission bits, 0777 at most
    // The file's identity: device and inode, or (Windows) the volume's
    // serial number and the file index.
    uint64_t device = 0;
    uint64_t index = 0;
    bool mine = false;  // owned by the user that runs this program (Windows: always)
};

// Whether the two are one file, by identity.
inline bool SameFile(const FileStatus& a, const FileStatus& b)
{
    return a.device == b.device && a.index == b.index;
}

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

// Removes path: a file, a link or junction as itself, a folder with
// everything in it. Never follows a link or junction, at path or below it.
// False (errno set) when something could not be removed.
bool RemoveTree(const std::string& path);

// Opens the regular file at path for reading in binary mode, without
// following a link or junction at its last part, and only when it is the
// file that expected describes (by identity): null otherwise, with errno
// set, or with otherFile set when path names another file than expected.
std::FILE* OpenScannedFile(const std::string& path, const FileStatus& expected, bool& otherFile);

// What tells this machine, its boot and (Linux) its PID namespace from
// others that may share a folder: lines "host NAME", "boot ID", "pidns N".
std::string MachineIdentity();

// The start time of the process with the ID, as text; empty when there is
// no such process. Two processes of one ID have different start times.
std::string ProcessStart(int pid);

// The bytes free for this user in the file system of folder.
bool FreeSpace(const std::string& folder, uint64_t& bytes);

// path quoted for the command interpreter that RunCommand uses.
std::string QuoteForShell(const std::string& path);

// Runs command through the system's command interpreter (/bin/sh -c, on
// Windows cmd /c) and waits for it: its exit status, -1 when it could not
// be started or was ended by a signal.
int RunCommand(const std::string& command);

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
