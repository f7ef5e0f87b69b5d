/*
 * Gives the tests scratch folders, whole-file reading and writing, folder listings with checksums,
 * and a reader for finished packages. Most failures surface as exceptions, so a test stops at the
 * cause instead of comparing incomplete data. ListTree reduces a folder to a map that can be
 * compared with another, built from ListNames, ReadFile and Crc32. ReadPackage works backwards
 * from the last four bytes of the first volume and then joins the continuation volumes, whose
 * names come from VolumeName.
 */
#include "TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <zlib.h>

namespace tooltest {
namespace {

// Builds the value from the highest byte down, as the lowest is stored first. An offset with fewer
// than four bytes after it throws.
uint32_t Get32(const std::string& data, size_t offset)
{
    if (offset + 4 > data.size())
        throw std::runtime_error("package tail cut short");
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | uint8_t(data[offset + size_t(i)]);
    return value;
}

// root stays the same while prefix grows with each level, so the keys are relative, such as
// "a/b.txt".
void Walk(const std::string& root, const std::string& prefix, std::map<std::string, TreeItem>& items)
{
    for (const std::string& name : ListNames(root + "/" + prefix)) {
        std::string relative = prefix.empty() ? name : prefix + "/" + name;
        std::string path = root + "/" + relative;
        struct stat info;
        // stat follows symbolic links: a link to a file is recorded with its target's content, and
        // a dangling link throws.
        if (stat(path.c_str(), &info) != 0)
            throw std::runtime_error(path + ": cannot stat");
        TreeItem item;
        if (S_ISDIR(info.st_mode)) {
            item.folder = true;
            // Entered before its contents, so an empty folder shows up too, with size and checksum
            // 0.
            items[relative] = item;
            Walk(root, relative, items);
        } else {
            std::string data = ReadFile(path);
            item.size = data.size();
            item.crc = Crc32(data);
            items[relative] = item;
        }
    }
}

} // namespace

ScratchFolder::ScratchFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tools-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, zero-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a scratch folder");
    m_path = buffer.data();
}

ScratchFolder::~ScratchFolder()
{
    // With an error code remove_all reports failure without throwing a filesystem error, which
    // must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string ScratchFolder::Make(const std::string& relative) const
{
    std::string path = m_path + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
}

void WriteFile(const std::string& path, const std::string& data, unsigned mode)
{
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, and there is no folder to create for it.
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
    // Closed before the check, so that an error in writing out the last buffered bytes is noticed
    // too.
    out.close();
    if (!out)
        throw std::runtime_error(path + ": cannot write");
    // Sets the mode exactly, whatever the umask took away when the file was created.
    chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path)
{
    // lstat looks at the name itself, so a dangling symbolic link counts as existing.
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

uint64_t FileSize(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        throw std::runtime_error(path + ": cannot stat");
    return uint64_t(info.st_size);
}

void CopyFile(const std::string& from, const std::string& to)
{
    struct stat info;
    if (stat(from.c_str(), &info) != 0)
        throw std::runtime_error(from + ": cannot stat");
    // Only the permission bits are carried over, so an executable stays one.
    WriteFile(to, ReadFile(from), info.st_mode & 0777);
}

std::vector<std::string> ListNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        throw std::runtime_error(folder + ": cannot list");
    while (dirent* item = readdir(dir))
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
            names.push_back(item->d_name);
    closedir(dir);
    // readdir gives no fixed order; sorting makes results comparable between runs and file
    // systems.
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t Crc32(const std::string& data)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

std::string RandomBytes(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    // The + 1 matters for seed 0: the shifts and xors below would keep a state of zero at zero for
    // ever.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        data[i] = char(state >> 24);
    }
    return data;
}

std::map<std::string, TreeItem> ListTree(const std::string& folder)
{
    std::map<std::string, TreeItem> items;
    Walk(folder, "", items);
    return items;
}

// "/out/setup.exe" with prefix "z" and number 3 gives "/out/setup.z03". A dot counts only within
// the file name, so "/a.b/setup" becomes "/a.b/setup.z03". Numbers from 100 on take three digits.
std::string VolumeName(const std::string& firstVolume, const std::string& prefix, int number)
{
    size_t slash = firstVolume.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = firstVolume.rfind('.');
    std::string base = dot != std::string::npos && dot >= nameStart ? firstVolume.substr(0, dot + 1)
                                                                     : firstVolume + ".";
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%02d", number);
    return base + prefix + digits;
}

PackageLayout ReadPackage(const std::string& firstVolume)
{
    std::string data = ReadFile(firstVolume);
    PackageLayout layout;
    layout.firstVolumeSize = data.size();
    if (data.size() < 16)
        throw std::runtime_error(firstVolume + ": too short for a tail");
    // The tail holds the name's length and the name, the total size, the prefix's length and the
    // prefix, the first archive piece, and its own length. Its four numbers alone take 16 bytes,
    // the least it can be. With a 1000-byte stub, "setup", "z" and a piece of 100 bytes the length
    // is 122 and the file 1122 bytes, so start is 1000 and the piece begins at 1018.
    uint32_t tailLength = Get32(data, data.size() - 4);
    if (tailLength < 16 || tailLength > data.size())
        throw std::runtime_error(firstVolume + ": bad tail length");
    size_t start = data.size() - tailLength, at = start;
    uint32_t nameLength = Get32(data, at);
    layout.setupName = data.substr(at + 4, nameLength);
    at += 4 + nameLength;
    layout.totalSize = Get32(data, at);
    uint32_t prefixLength = Get32(data, at + 4);
    layout.prefix = data.substr(at + 8, prefixLength);
    at += 8 + prefixLength;
    // The piece may be empty, but the fields before it must not run into the closing length.
    if (at > data.size() - 4)
        throw std::runtime_error(firstVolume + ": tail fields overlap");
    layout.stubSize = start;
    layout.archive = data.substr(at, data.size() - 4 - at);
    // Volumes count from 1. A first volume that already holds the total needs none.
    for (int number = 1; layout.archive.size() < layout.totalSize; ++number) {
        std::string path = VolumeName(firstVolume, layout.prefix, number);
        if (!Exists(path))
            throw std::runtime_error(path + ": missing");
        std::string volume = ReadFile(path);
        layout.volumes.push_back(path);
        layout.volumeSizes.push_back(volume.size());
        layout.archive += volume;
    }
    return layout;
}

} // namespace tooltest
