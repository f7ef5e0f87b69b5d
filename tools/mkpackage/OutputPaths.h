// OutputPaths: where a package may be written. Its files replace only
// regular files, never one of the inputs, and nothing inside the folder
// being packed; checked before anything is written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// Removes the pieces that an earlier run killed on the way left beside the
// package out: out or one of its volumes with ".part" and the ID of a
// process that no longer exists. Returns the paths removed.
std::vector<std::string> RemoveStaleParts(const std::string& out, const std::string& prefix);

} // namespace mkpackage
