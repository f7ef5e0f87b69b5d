// SPDX-License-Identifier: Zlib
#include "TempFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "HostFiles.h"

namespace mkpackage {
namespace {

// Creates a run's temporary folder, deletes it at the end and clears folders that killed runs left
// behind. The constructor writes a marker with the machine's identity, the process ID and the
// process's start, and the destructor removes the whole folder. RemoveStale goes through a parent
// folder and clears only those whose name, owner and marker fit and whose process is gone. Writing
// and checking both rely on MarkerText, because markers are compared as exact text.
const char kMarkerHead[] = "mkpackage run\n";

// The marker's text for the process pid that started at start.
std::string MarkerText(int pid, const std::string& start)
{
    return kMarkerHead + host::MachineIdentity() + "pid " + std::to_string(pid) + "\nstart " + start + "\n";
}

// Whether the marker at path (a regular file, no link) was written by a
// run of this machine, boot and PID namespace whose process is gone.
bool MarksAKilledRun(const std::string& path)
{
    host::FileStatus info;
    if (!host::LinkStatus(path, info) || !info.regular || info.size > 4096)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char buffer[4097] = {0};
    std::string text(buffer, std::fread(buffer, 1, sizeof buffer - 1, file));
    std::fclose(file);
    std::string identity = kMarkerHead + host::MachineIdentity() + "pid ";
    // A marker from another machine, boot or PID namespace is left alone, since its process ID
    // means nothing here.
    if (text.compare(0, identity.size(), identity) != 0)
        return false;
    size_t end = text.find('\n', identity.size());
    std::string pid = text.substr(identity.size(), end == std::string::npos ? end : end - identity.size());
    // Nine digits at most keep std::stoi from overflowing, as 999999999 still fits an int.
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int id = std::stoi(pid);
    if (id == host::ProcessId())
        return false;
    std::string start = host::ProcessStart(id);
    // An empty start means that the process is gone. If a process has the ID, the ID may have been
    // reused, so the marker is rebuilt with that process's start: a marker saying 100 for process
    // 412 is stale if 412 now reports 250. The answer "running" gives no start to compare and
    // counts as alive.
    return start.empty() || (start != "running" && text != MarkerText(id, start));
}

// Whether name is one of the files that a run writes into its folder.
bool IsOwnName(const std::string& name)
{
    for (const std::string& own : TempFolder::OwnNames()) {
        // A trailing asterisk makes the name a prefix, so part-* takes part-1; other names must
        // match in full.
        if (own.back() == '*' ? name.compare(0, own.size() - 1, own, 0, own.size() - 1) == 0 : name == own)
            return true;
    }
    return false;
}

// The folder's own files, then the marker, then the folder if it is empty.
bool RemoveRunFolder(const std::string& folder)
{
    std::vector<std::string> names;
    if (!host::ListFolder(folder, names))
        return false;
    // The marker stays until the rest is gone, so a clearing that is cut short leaves a folder
    // that a later run can still recognize.
    for (const std::string& name : names)
        if (name != TempFolder::kMarker && IsOwnName(name))
            host::RemoveTree(folder + host::kSeparator + name);
    // Only the marker may be left. More than that is a file no run writes or one that could not be
    // removed, and then the folder stays with its marker.
    if (!host::ListFolder(folder, names) || names.size() != 1)
        return false;
    std::remove((folder + host::kSeparator + TempFolder::kMarker).c_str());
    std::error_code error;
    // This removal is not recursive, so it fails if something has been put into the folder
    // meanwhile.
    return std::filesystem::remove(host::FsPath(folder), error) && !error;
}

// Whether name is stem, a process ID, '-' and the six characters of the
// folder's unique end, with a stem that matches accepts.
bool IsRunFolderName(const std::string& name, bool (*matches)(const std::string& stem))
{
    // Nine is one character of stem, one digit, the hyphen and the six unique characters. In
    // mkpackage-412-ab12cd the hyphen is at index 13, the digits go back to index 10, and the stem
    // is mkpackage- with its own hyphen.
    if (name.size() < 9 || name[name.size() - 7] != '-')
        return false;
    size_t digits = name.size() - 7;
    size_t start = digits;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9')
        --start;
    return start != digits && digits - start <= 9 && matches(name.substr(0, start));
}

} // namespace

const char TempFolder::kMarker[] = "mkpackage-run";

const std::vector<std::string>& TempFolder::OwnNames()
{
    // A new kind of file in the run's folder must be added here, or RemoveStale will leave folders
    // that hold it.
    static const std::vector<std::string> names{kMarker, "archive.zip", "stub.exe", "folded.zip",
                                                "files",  "part-*",      "signed-*"};
    return names;
}

TempFolder::TempFolder(const std::string& parent, const std::string& stem)
{
    if (!host::MakeUniqueFolder(parent, stem + std::to_string(host::ProcessId()) + "-", m_path))
        throw std::runtime_error(parent + ": cannot create a temporary folder: " + std::strerror(errno));
    std::string marker = m_path + host::kSeparator + kMarker;
    std::string text = MarkerText(host::ProcessId(), host::ProcessStart(host::ProcessId()));
    std::FILE* file = host::CreateNewFile(marker) ? std::fopen(marker.c_str(), "wb") : nullptr;
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closing writes out buffered data, so its failure counts as a failed write; it comes first in
    // the expression so that the file is closed in either case.
    if (file)
        written = std::fclose(file) == 0 && written;
    if (!written) {
        // Saved before the clean-up, which may change errno. The folder is removed here because
        // the destructor does not run when a constructor throws.
        int error = errno;
        host::RemoveTree(m_path);
        throw std::runtime_error(marker + ": cannot write: " + std::strerror(error));
    }
}

TempFolder::~TempFolder()
{
    host::RemoveTree(m_path);
}

std::string TempFolder::SystemDirectory()
{
    return host::TempDirectory();
}

// Returns the paths removed, and an empty list when the parent cannot be listed. A folder that
// fails a test or cannot be cleared is skipped without an error.
std::vector<std::string> TempFolder::RemoveStale(const std::string& parent, bool (*matches)(const std::string& stem))
{
    std::vector<std::string> names, removed;
    if (!host::ListFolder(parent, names))
        return removed;
    for (const std::string& name : names) {
        std::string path = parent + host::kSeparator + name;
        host::FileStatus info;
        // The name is tested first, so other files are not examined. A link is refused, so
        // clearing does not follow it to a folder elsewhere.
        if (!IsRunFolderName(name, matches) || !host::LinkStatus(path, info) || info.link || !info.folder ||
            !info.mine || !MarksAKilledRun(path + host::kSeparator + kMarker))
            continue;
        if (RemoveRunFolder(path))
            removed.push_back(path);
    }
    return removed;
}

bool IsPackStem(const std::string& stem)
{
    // The ending has 11 characters, so more than 12 leaves the leading dot and at least one
    // character between them, as in .setup.mkpackage- with its 17.
    return stem.size() > 12 && stem[0] == '.' && stem.compare(stem.size() - 11, 11, ".mkpackage-") == 0;
}

bool IsVerifyStem(const std::string& stem)
{
    return stem == "mkpackage-";
}

} // namespace mkpackage
