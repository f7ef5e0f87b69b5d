// SPDX-License-Identifier: Zlib
// InputFiles: the files a run reads (the stub, the source, the icon and
// the manifest, the files of the folder), so that the package replaces
// none of them and writes nothing inside the folder being packed; and the
// reading of a whole input file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace mkpackage {

class InputFiles {
public:
    // The folder being packed: nothing may be written inside it.
    void AddFolder(const std::string& folder);
    // A file that is read (the stub, a ZIP source, a file of the folder);
    // ignored when it cannot be found.
    void AddFile(const std::string& path);

    // Throws std::runtime_error when a package file at path would replace
    // something that is no regular file (a folder, a FIFO, a device, a
    // socket, a symbolic link to one of these), an input file (the same
    // file, a hard link included), or anything inside the input folder (by
    // the resolved path, for a file that does not exist yet as well).
    void CheckOutput(const std::string& path) const;

private:
    std::string m_folder; // resolved; empty for none
    std::multimap<uint64_t, std::string> m_files; // by size: only files of one size can be one file
};

// The size of the regular file at path; throws std::runtime_error naming
// the file as what ("the stub") when it is missing or no file.
uint64_t RegularFileSize(const std::string& path, const std::string& what);

// The whole regular file at path; throws as RegularFileSize does.
std::string ReadWhole(const std::string& path, const std::string& what);

} // namespace mkpackage
