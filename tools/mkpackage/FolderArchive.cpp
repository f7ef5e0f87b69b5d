// SPDX-License-Identifier: Zlib
#include "FolderArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "EntryRules.h"
#include "Failure.h"
#include "HostFiles.h"
#include "StdioInput.h"
#include "ZipWriter.h"
#include "package/EntryName.h"

namespace mkpackage {
namespace {

// Packs in two passes joined by a list of SourceFile. ScanFolder resolves the root, lets Walk go
// down the tree checking names and links, and sorts what it found; WriteFolderArchive then sends
// that list, in its order, through one ZipWriter. Files can change between the passes, so each
// file's record carries the identity that the scan saw, and AddFile opens the file against it.
// Failures of either pass leave as std::runtime_error.
const uint32_t kFileType = 0100000;
const uint32_t kFolderType = 0040000;

// Reads errno, so it has to be called before anything else can change it.
std::string SystemCause(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// path serves only the messages; name is what gets stored. An empty folder's name comes with its
// closing '/'.
void CheckName(const std::string& path, const std::string& name, bool windows)
{
    // Names are stored as UTF-8 (flag bit 11): other bytes would turn into
    // other characters, or be refused, wherever the package is extracted.
    if (!IsValidUtf8(name.data(), name.size()))
        throw Failure(path, "the name is not valid UTF-8; rename the file or folder");
    if (name.find('\\') != std::string::npos)
        throw Failure(path, "a backslash in the name would become a folder separator when extracted");
    std::string refusal = EntryRefusal(name.c_str(), name.size(), windows);
    if (!refusal.empty())
        throw Failure(path, "cannot be packed as '" + name + "': " + refusal);
}

std::vector<std::string> ReadFolder(const std::string& folder)
{
    std::vector<std::string> names;
    if (!host::ListFolder(folder, names))
        throw Failure(folder, SystemCause("cannot read the folder"));
    return names;
}

// True when the resolved path lies inside the resolved root.
bool Inside(const std::string& path, const std::string& root)
{
    // A common prefix is not enough: with the root /a/b, the path /a/bc matches it but has a 'c'
    // where a '/' must stand, while /a/b/c passes. The root / ends in the separator itself, so it
    // needs its own case.
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/' || root == "/");
}

struct WalkRoot {
    std::string root; // resolved
    bool windows;     // the target's name rule
};

// Goes down depth first and appends to files. folder is the place on disk; prefix is the entry
// name so far with its closing '/', empty at the top. A folder that holds something gets no entry
// of its own, since the names below it carry its name.
void Walk(const std::string& folder, const std::string& prefix, const WalkRoot& walk, std::vector<SourceFile>& files)
{
    std::vector<std::string> names = ReadFolder(folder);
    // The top folder has no name within the archive, so when it is empty itself it adds nothing;
    // an empty one below it becomes an entry such as docs/empty/.
    if (names.empty() && !prefix.empty()) {
        SourceFile entry;
        entry.name = prefix;
        entry.path = folder;
        entry.folder = true;
        host::FileStatus info;
        // A folder whose permissions cannot be read is still packed, with 0755.
        entry.mode = host::Status(folder, info) ? info.mode : 0755;
        CheckName(folder, entry.name, walk.windows);
        files.push_back(entry);
        return;
    }
    for (const std::string& name : names) {
        std::string path = folder + host::kSeparator + name;
        std::string entryName = prefix + name;
        host::FileStatus info;
        if (!host::LinkStatus(path, info))
            throw Failure(path, SystemCause("cannot read"));
        std::string readPath = path;
        if (info.link && host::kWindows)
            throw Failure(path, "a symbolic link or junction: mkpackage.exe follows none (copy the file or folder "
                                "itself into the payload)");
        if (info.link) {
            // From here info describes the target in place of the link, so the folder test and the
            // size, mode and identity recorded below belong to the file that will be opened.
            if (!host::Status(path, info))
                throw Failure(path, SystemCause("a symbolic link whose target cannot be read"));
            std::error_code error;
            std::string target = host::FsGenericText(std::filesystem::canonical(host::FsPath(path), error));
            if (error || !Inside(target, walk.root))
                throw Failure(path, "a symbolic link that leads outside the folder being packed, to " + target);
            if (info.folder)
                throw Failure(path, "a symbolic link to a folder is not packed");
            readPath = host::FsText(host::FsPath(target)); // opened as the file itself, never through the link
        }
        if (info.folder) {
            Walk(path, entryName + "/", walk, files);
            continue;
        }
        if (!info.regular)
            throw Failure(path, "not a regular file or folder");
        CheckName(path, entryName, walk.windows);
        SourceFile entry;
        entry.name = entryName;
        entry.path = readPath;
        entry.size = info.size;
        entry.mode = info.mode;
        entry.identity = info;
        files.push_back(entry);
    }
}

} // namespace

std::vector<SourceFile> ScanFolder(const std::string& folder, bool windows)
{
    std::vector<SourceFile> files;
    std::error_code error;
    // Link targets are compared with this resolved form as plain text, while Walk reads below
    // folder as it was given, so that messages show the path the caller used.
    std::string root = host::FsGenericText(std::filesystem::canonical(host::FsPath(folder), error));
    if (error)
        throw Failure(folder, "cannot resolve the folder: " + error.message());
    Walk(folder, "", WalkRoot{root, windows}, files);
    // Sorting the full names is not the same as sorting each folder: a-b comes before a/b, because
    // '-' (0x2D) is less than '/' (0x2F).
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
    return files;
}

namespace {

// Adds the file, opened as the scan saw it, to the archive.
void AddFile(pack::ZipWriter& writer, pack::ZipEntry& entry, const SourceFile& file,
             const std::function<void(uint64_t)>& progress)
{
    // The file type joins the permission bits: mode 0644 becomes 0100644.
    entry.unixMode = kFileType | file.mode;
    // Tells a file that was replaced since the scan from one that cannot be opened, for which
    // errno gives the cause.
    bool otherFile = false;
    std::FILE* opened = host::OpenScannedFile(file.path, file.identity, otherFile);
    if (!opened && otherFile)
        throw Failure(file.path, "was replaced (by a link or another file) after the folder was read: "
                                 "nothing was written; pack again when the folder stays as it is");
    if (!opened)
        throw Failure(file.path, SystemCause("cannot open"));
    pack::StdioInput input(opened);
    std::istream in(&input);
    try {
        writer.AddStream(entry, in, file.size, progress);
    } catch (const std::runtime_error& error) {
        // The writer's messages begin with the entry name.
        std::string message = error.what();
        // The compared length takes in the colon, so the entry a does not match a message about
        // ab. With a match, "docs/a.txt: cause" becomes the path on disk followed by ": cause".
        if (message.compare(0, file.name.size() + 1, file.name + ":") == 0)
            message = file.path + message.substr(file.name.size());
        throw std::runtime_error(message);
    }
}

} // namespace

uint64_t WriteFolderArchive(const std::vector<SourceFile>& files, const std::string& path,
                            const ArchiveSettings& settings, const std::function<void(uint64_t, uint64_t)>& progress)
{
    uint64_t total = 0;
    for (const SourceFile& file : files)
        total += file.size;

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw Failure(path, SystemCause("cannot create"));
    pack::ZipWriter writer(out);
    // An archive of exactly the limit passes. Inside the try below, its exception goes through the
    // handler unchanged as long as out is good. The limit of a default ArchiveSettings is 0, so
    // the caller has to set one.
    auto checkLimit = [&]() {
        if (writer.BytesWritten() > settings.limit)
            throw std::runtime_error("the archive would be larger than " + std::to_string(settings.limit) +
                                     " bytes, the most that this package can hold");
    };
    try {
        uint64_t done = 0;
        for (const SourceFile& file : files) {
            pack::ZipEntry entry;
            entry.name = file.name;
            entry.level = settings.level;
            entry.method = settings.level == 0 ? pack::kMethodStored : pack::kMethodDeflated;
            entry.dosTime = settings.time.time;
            entry.dosDate = settings.time.date;
            if (file.folder) {
                // A folder entry has no data to deflate, so it is stored at every level.
                entry.method = pack::kMethodStored;
                entry.unixMode = kFolderType | file.mode;
                writer.Add(entry);
            } else {
                // done holds the sizes of the files already finished. With files of 100 and 50
                // bytes, 20 bytes into the second, progress gets 120 of 150.
                AddFile(writer, entry, file, [&](uint64_t read) {
                    if (progress)
                        progress(done + read, total);
                });
                done += file.size;
            }
            checkLimit();
        }
        writer.Finish();
    } catch (const std::runtime_error&) {
        // The state of out tells the two kinds of failure apart: a bad stream means the package
        // could not be written, otherwise the message about the input or the limit goes on as it
        // is.
        if (!out) // the archive's own writing failed: the disk is full, or the like
            throw Failure(path, SystemCause("cannot write"));
        throw;
    }
    // Finish can add bytes after the last check in the loop, so the complete size is checked once
    // more.
    checkLimit();
    // Closing writes out what is still buffered, so a full disk may show only now; the stream is
    // tested again before the size is returned.
    out.close();
    if (!out)
        throw Failure(path, SystemCause("cannot write"));
    return writer.BytesWritten();
}

} // namespace mkpackage
