// SPDX-License-Identifier: Zlib
// FolderArchive: a folder packed into one ZIP file, the same bytes for the
// same files every time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "EntryTime.h"
#include "HostFiles.h"

namespace mkpackage {

struct SourceFile {
    std::string name;    // the entry name: relative, '/' between folders
    std::string path;    // where it is read from
    uint64_t size = 0;
    uint32_t mode = 0;   // the permission bits
    bool folder = false; // an empty folder, stored as "name/"
    host::FileStatus identity; // the file the scan saw at path: packed only if it is still the one
};

// Lists what lies below folder as archive entries sorted by name, byte by
// byte: every file, and every folder with nothing in it. A symbolic link
// to a file inside folder is packed as that file; one that leads outside
// it is refused, and on Windows every link and junction is. Names are
// checked by the rule of the stub of the target (windows). Throws std::runtime_error naming the
// path for what cannot be packed: a special file, a link to a folder or to
// nothing, a backslash in a name (the stub takes it for a separator), a
// name that the stub refuses.
std::vector<SourceFile> ScanFolder(const std::string& folder, bool windows);

struct ArchiveSettings {
    int level = 6;         // 0 stores every entry; 1 to pack::kMaxLevel deflate
    DosDateTime time;      // of every entry
    uint64_t limit = 0;    // the largest archive allowed, in bytes
};

// Writes the files, in their order, into a new ZIP file at path: deflated
// at the level, stored where deflate does not shrink them, with their
// permission bits. Each file is opened without following a link and only
// when it is still the file that the scan saw; else, and as soon as the
// archive grows past the limit, throws std::runtime_error. progress, when set, gets the bytes read and their total.
// Returns the archive's size.
uint64_t WriteFolderArchive(const std::vector<SourceFile>& files, const std::string& path,
                            const ArchiveSettings& settings,
                            const std::function<void(uint64_t done, uint64_t total)>& progress = nullptr);

} // namespace mkpackage
