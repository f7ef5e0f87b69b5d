/*
 * Makes uniquely named folders for tests and gives them plain file operations that work on path
 * strings. A ScratchDir claims its folder in the constructor and removes the whole tree in the
 * destructor, so paths built with operator/ are of use only while the object lives. The base
 * directory is looked up once and then shared by all later objects in the process.
 */
#include "support/ScratchDir.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/Platform.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string SystemTempDirectory()
{
    char buffer[MAX_PATH] = {0};
#ifdef _WIN32
    GetTempPathA(MAX_PATH, buffer);
#else
    const char* dir = getenv("TMPDIR");
    snprintf(buffer, sizeof(buffer), "%s", dir && *dir ? dir : "/tmp");
#endif
    std::string path = buffer;
    // The size check keeps a lone root: "/tmp//" becomes "/tmp", but "/" stays "/".
    while (path.size() > 1 && path.back() == PATH_SEPARATOR)
        path.pop_back();
    return path;
}

const std::string& BaseDirectory()
{
    static const std::string base = SystemTempDirectory();
    return base;
}

int MakeOneFolder(const std::string& path)
{
#ifdef _WIN32
    return _mkdir(path.c_str());
#else
    return mkdir(path.c_str(), 0700);
#endif
}

} // namespace

std::string NativePath(std::string path)
{
    std::replace(path.begin(), path.end(), '/', PATH_SEPARATOR);
    return path;
}

ScratchDir::ScratchDir()
{
    // Shared by all objects, so a number is not handed out twice, even across threads; the process
    // id keeps parallel test programs apart.
    static std::atomic<unsigned> counter{0};
    for (;;) {
        std::string candidate = BaseDirectory() + PATH_SEPARATOR + "sfxut-" +
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
        // Creating the folder is also the test for a free name: mkdir fails on an existing one,
        // and the next number is tried.
        if (MakeOneFolder(candidate) == 0) {
            m_path = candidate;
            return;
        }
        if (counter > 100000)
            abort();
    }
}

ScratchDir::~ScratchDir()
{
    // With an error code, remove_all reports a failed removal here instead of throwing out of a
    // destructor.
    std::error_code error;
    fs::remove_all(fs::path(m_path), error);
}

std::string ScratchDir::operator/(const std::string& relative) const
{
    return m_path + PATH_SEPARATOR + NativePath(relative);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PathExists(const std::string& path)
{
    std::error_code error;
    return fs::exists(fs::path(path), error);
}

bool IsDirectory(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(fs::path(path), error);
}

void MakeFolder(const std::string& path)
{
    MakeOneFolder(path);
}

std::vector<std::string> ListTree(const std::string& folder)
{
    std::vector<std::string> entries;
    std::error_code error;
    fs::path root(folder);
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        std::string relative = it->path().lexically_relative(root).generic_string();
        if (it->is_directory(error))
            relative += '/';
        entries.push_back(relative);
    }
    // Iteration order is unspecified, so sorting makes results comparable; the slash counts, which
    // puts "a.txt" before "a/".
    std::sort(entries.begin(), entries.end());
    return entries;
}
