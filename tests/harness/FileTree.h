// SPDX-License-Identifier: Zlib
// FileTree: what lies below a folder, by relative name ('/' between the
// parts), with each file's size and CRC-32: to compare an extracted tree
// with its source and to prove that a run left nothing behind.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sfxtest {

struct TreeItem {
    enum Kind { File, Folder, Link, Other };
    Kind kind = File;
    uint64_t size = 0; // a file's size; a link's target length
    uint32_t crc = 0;  // a file's CRC-32; a link's target's

    static TreeItem MakeFile(const std::string& data);
    static TreeItem MakeFolder();
    bool operator==(const TreeItem& other) const
    {
        return kind == other.kind && size == other.size && crc == other.crc;
    }
    bool operator!=(const TreeItem& other) const { return !(*this == other); }
    // "dir", "file <size> <crc>", "link <size> <crc>" or "other".
    std::string Describe() const;
};

using Tree = std::map<std::string, TreeItem>;

// Everything below root; symbolic links are items of their own, never
// followed. Throws std::runtime_error when root is not a folder.
Tree SnapshotTree(const std::string& root);
// The names of SnapshotTree(root), folders with a trailing '/', sorted.
std::vector<std::string> ListTree(const std::string& root);
// The differences, one per line ("+ new", "- gone", "~ changed"); empty
// when there are none.
std::string CompareTrees(const Tree& before, const Tree& after);

} // namespace sfxtest
