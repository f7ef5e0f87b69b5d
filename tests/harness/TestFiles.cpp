// SPDX-License-Identifier: Zlib
#include "harness/TestFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <stdexcept>
#include <sys/stat.h>
#include <zlib.h>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#endif

namespace sfxtest {
namespace {

// Wraps the C library's and the system's file calls so that a failure becomes an exception
// carrying the path and the text of errno. Writing goes through MakeFolder, which climbs to the
// nearest existing ancestor and makes folders on the way back down; copying is a read followed by
// a write. The data generators at the end touch no files and give the same bytes on every run.
[[noreturn]] void Fail(const std::string& what, const std::string& path)
{
    throw std::runtime_error(what + " " + path + ": " + strerror(errno));
}

bool IsSeparator(char c)
{
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// The folder part of path, or empty when it names no folder.
std::string ParentOf(const std::string& path)
{
    size_t end = path.size();
    // The first loop drops the last name, the second the separators before it, though never the
    // first character: "a//b" gives "a", "/b" gives "/" and "b" gives an empty string.
    while (end > 0 && !IsSeparator(path[end - 1]))
        --end;
    while (end > 1 && IsSeparator(path[end - 1]))
        --end;
    return path.substr(0, end);
}

} // namespace

std::string ReadFile(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        Fail("cannot open", path);
    std::string data;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
        data.append(buffer, got);
    // fread returns 0 both at the end and on an error; only the stream can tell which, so it is
    // asked before it is closed.
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        Fail("cannot read", path);
    return data;
}

void WriteFile(const std::string& path, const std::string& data, unsigned mode)
{
    std::string parent = ParentOf(path);
    if (!parent.empty())
        MakeFolder(parent);
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        Fail("cannot create", path);
    bool written = fwrite(data.data(), 1, data.size(), file) == data.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, since buffered data may fail to reach the file only then.
    if (fclose(file) != 0 || !written)
        Fail("cannot write", path);
#ifdef _WIN32
    (void)mode;
#else
    // The mode that fopen gives a new file is cut by the umask, and an existing file keeps its old
    // one, so the bits are set explicitly.
    if (chmod(path.c_str(), mode) != 0)
        Fail("cannot chmod", path);
#endif
}

void CopyFileBytes(const std::string& from, const std::string& to)
{
    struct stat info;
    if (stat(from.c_str(), &info) != 0)
        Fail("cannot stat", from);
    WriteFile(to, ReadFile(from), unsigned(info.st_mode & 0777));
}

uint64_t FileSize(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        Fail("cannot stat", path);
    return uint64_t(info.st_size);
}

bool PathExists(const std::string& path)
{
#ifdef _WIN32
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
#endif
}

bool IsFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void MakeFolder(const std::string& given)
{
    std::string path = given;
    while (path.size() > 1 && IsSeparator(path.back()))
        path.pop_back();
#ifdef _WIN32
    if (path.size() == 2 && path[1] == ':')
        return; // a drive
#endif
    if (path.empty() || IsDirectory(path))
        return;
    std::string parent = ParentOf(path);
    // ParentOf returns "/" for "/", so without the comparison the recursion would not end there.
    if (!parent.empty() && parent != path)
        MakeFolder(parent);
    // Another process may have made the folder since the check above, which is as good as making
    // it here.
    if (!MakeNewFolder(path) && !IsDirectory(path))
        Fail("cannot make the folder", path);
}

bool MakeNewFolder(const std::string& path)
{
#ifdef _WIN32
    return _mkdir(path.c_str()) == 0;
#else
    return mkdir(path.c_str(), 0755) == 0;
#endif
}

std::vector<std::string> ListNames(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        Fail("cannot list", folder);
    std::vector<std::string> names;
    while (dirent* item = readdir(dir))
        if (strcmp(item->d_name, ".") != 0 && strcmp(item->d_name, "..") != 0)
            names.push_back(item->d_name);
    closedir(dir);
    // readdir promises no order, and tests compare the list as it stands.
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t Crc32(const std::string& data)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

std::string NoiseBytes(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    // Adding 1 gives seed 0 the state 1; the xorshift steps below would turn a zero state into
    // zero for ever.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (char& c : data) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = char(state >> 24);
    }
    return data;
}

std::string TextBytes(size_t size)
{
    std::string data;
    for (unsigned line = 0; data.size() < size; ++line)
        data += "line " + std::to_string(line) + " of the payload\n";
    // The loop adds whole lines and may overshoot, so the last line is cut to reach the exact
    // size.
    data.resize(size);
    return data;
}

} // namespace sfxtest
