// SPDX-License-Identifier: Zlib
#include "harness/FileTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <zlib.h>

#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"

namespace sfxtest {
namespace {

// A file's size and CRC-32, read a part at a time: a tree may hold files
// of several GiB.
TreeItem FileItem(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot open " + path + ": " + strerror(errno));
    std::vector<unsigned char> buffer(1 << 20);
    TreeItem item;
    // With a null buffer, crc32 returns its starting value, 0. An empty file therefore gets size 0
    // and CRC 0.
    uLong crc = crc32(0, nullptr, 0);
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        crc = crc32(crc, buffer.data(), uInt(got));
        item.size += got;
    }
    // fread returns 0 both at the end and on an error, so only ferror tells a short read from a
    // whole file. It must be asked before fclose, which ends the stream's life.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw std::runtime_error("cannot read " + path);
    item.crc = uint32_t(crc);
    return item;
}

// Adds everything below root/prefix to tree, calling itself for each subfolder. Keys are built
// with '/' on both targets while the paths on disk use the native separator: prefix "a" and name
// "b.txt" give the key "a/b.txt".
void Walk(const std::string& root, const std::string& prefix, Tree& tree)
{
    std::string folder = prefix.empty() ? root : root + kNativeSeparator + NativePath(prefix);
    for (const std::string& name : ListNames(folder)) {
        std::string relative = prefix.empty() ? name : prefix + "/" + name;
        std::string path = folder + kNativeSeparator + name;
        struct stat info;
#ifdef _WIN32
        int result = stat(path.c_str(), &info);
#else
        // lstat describes the link itself. With stat, a link to a folder would be walked like a
        // folder, and one that points to its own parent would lead round in circles.
        int result = lstat(path.c_str(), &info);
#endif
        if (result != 0)
            throw std::runtime_error("cannot stat " + path + ": " + strerror(errno));
        TreeItem item;
        if (S_ISDIR(info.st_mode)) {
            // Entered before going down, so that an empty folder is in the tree too.
            tree[relative] = TreeItem::MakeFolder();
            Walk(root, relative, tree);
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            item = FileItem(path);
#ifndef _WIN32
        } else if (S_ISLNK(info.st_mode)) {
            // readlink writes no terminating null and returns the count of bytes it wrote, so the
            // string is cut to that count afterwards.
            std::string target(size_t(info.st_size) + 1, '\0');
            ssize_t got = readlink(path.c_str(), &target[0], target.size());
            if (got < 0)
                throw std::runtime_error("cannot read the link " + path + ": " + strerror(errno));
            target.resize(size_t(got));
            // The target text takes the place of file data: two links are equal when their targets
            // are spelled the same, whatever they lead to. The kind is set last because MakeFile
            // leaves it at File.
            item = TreeItem::MakeFile(target);
            item.kind = TreeItem::Link;
#endif
        } else {
            // Size and CRC stay 0, so any two items of this kind compare as equal.
            item.kind = TreeItem::Other;
        }
        tree[relative] = item;
    }
}

} // namespace

// Makes the item that a file with these bytes would have, so that expected trees can be written
// without touching the disk.
TreeItem TreeItem::MakeFile(const std::string& data)
{
    TreeItem item;
    item.size = data.size();
    item.crc = Crc32(data);
    return item;
}

TreeItem TreeItem::MakeFolder()
{
    TreeItem item;
    item.kind = Folder;
    return item;
}

std::string TreeItem::Describe() const
{
    std::ostringstream text;
    switch (kind) {
    case Folder: return "dir";
    case Other: return "other";
    case File: text << "file "; break;
    case Link: text << "link "; break;
    }
    // std::hex comes after the size, which stays decimal. The CRC is not padded: size 5 and CRC
    // 0x0000abcd give "5 abcd".
    text << size << " " << std::hex << crc;
    return text.str();
}

Tree SnapshotTree(const std::string& root)
{
    // Checked here once; Walk goes down only into what it has found to be a folder.
    if (!IsDirectory(root))
        throw std::runtime_error("no folder " + root);
    Tree tree;
    Walk(root, "", tree);
    return tree;
}

std::vector<std::string> ListTree(const std::string& root)
{
    std::vector<std::string> names;
    for (const auto& item : SnapshotTree(root))
        names.push_back(item.second.kind == TreeItem::Folder ? item.first + "/" : item.first);
    // The map is ordered by names without the slash, and adding it can change the order. A folder
    // "a" comes before "a.txt" in the map, but "a/" sorts after "a.txt" because '.' is less than
    // '/'.
    std::sort(names.begin(), names.end());
    return names;
}

// New and changed items come first, in name order, then those that are gone. A renamed file shows
// as one "+" and one "-" line, and an item that turned from file to folder as "~".
std::string CompareTrees(const Tree& before, const Tree& after)
{
    std::string changes;
    for (const auto& item : after) {
        auto old = before.find(item.first);
        if (old == before.end())
            changes += "+ " + item.first + " (" + item.second.Describe() + ")\n";
        else if (old->second != item.second)
            changes += "~ " + item.first + " (" + old->second.Describe() + " -> " + item.second.Describe() + ")\n";
    }
    for (const auto& item : before)
        if (!after.count(item.first))
            changes += "- " + item.first + "\n";
    return changes;
}

} // namespace sfxtest
