// SPDX-License-Identifier: Zlib
#include "InputFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "CaseFold.h"
#include "Failure.h"
#include "HostFiles.h"

namespace mkpackage {
namespace {

namespace fs = std::filesystem;

// Keeps the run from writing over what it reads. AddFolder and AddFile collect the inputs, and
// CheckOutput holds an output path against them, so they must be registered before it is called.
// Files are compared by identity and the folder by resolved path text, which also works for an
// output that does not exist yet. RegularFileSize and ReadWhole stand apart from the class and
// share only the way they report errors.
std::string Resolved(const std::string& path)
{
    std::error_code error;
    // weakly_canonical follows links in the part of the path that exists and appends the rest, so
    // a package not yet written still resolves to its real folder.
    fs::path resolved = fs::weakly_canonical(fs::absolute(host::FsPath(path), error), error);
    return host::FsGenericText(error ? fs::absolute(host::FsPath(path)).lexically_normal() : resolved);
}

const char* KindOf(fs::file_type type)
{
    switch (type) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a named pipe";
    case fs::file_type::character:
    case fs::file_type::block: return "a device";
    case fs::file_type::socket: return "a socket";
    default: return "no regular file";
    }
}

} // namespace

void InputFiles::AddFolder(const std::string& folder)
{
    m_folder = Resolved(folder);
}

void InputFiles::AddFile(const std::string& path)
{
    host::FileStatus info;
    if (host::Status(path, info) && info.regular)
        m_files.emplace(info.size, path);
}

void InputFiles::CheckOutput(const std::string& path) const
{
    std::error_code error;
    fs::path output = host::FsPath(path);
    fs::file_status status = fs::status(output, error);
    // The type is tested before error because fs::status sets error for a missing file too. A
    // missing output replaces nothing and goes straight to the folder check.
    if (status.type() != fs::file_type::not_found) {
        if (error)
            throw std::runtime_error(path + ": cannot be checked: " + error.message());
        if (status.type() != fs::file_type::regular) {
            // status followed the link, so symlink_status is asked whether the path itself is one;
            // this only shapes the message.
            bool linked = fs::is_symlink(fs::symlink_status(output, error));
            throw std::runtime_error(path + ": is " + (linked ? "a symbolic link to " : "") + KindOf(status.type()) +
                                     "; a package replaces only a regular file");
        }
        uint64_t size = fs::file_size(output, error);
        // Only inputs recorded with the output's size are compared: an output of 4096 bytes is
        // held against the 4096-byte inputs, which saves a file system query for each of the
        // others.
        auto same = m_files.equal_range(size);
        for (auto input = same.first; input != same.second; ++input)
            if (fs::equivalent(output, host::FsPath(input->second), error))
                throw std::runtime_error(path + ": the package would replace its own input " + input->second);
    }
    if (!m_folder.empty()) {
        // Windows compares names case ignored, as its file systems do.
        std::string resolved = host::kWindows ? FoldCaseAsWindows(Resolved(path)) : Resolved(path);
        std::string folder = host::kWindows ? FoldCaseAsWindows(m_folder) : m_folder;
        // With the folder /a/pay, /a/pay/x.exe is refused, while /a/pay.exe passes because a '.'
        // follows the prefix. The last test covers a folder such as / that ends in the separator
        // already.
        if (resolved.compare(0, folder.size(), folder) == 0 &&
            (resolved.size() == folder.size() || resolved[folder.size()] == '/' || folder.back() == '/'))
            throw std::runtime_error(path + ": lies inside the folder being packed, " + m_folder +
                                     "; write the package outside it");
    }
}

uint64_t RegularFileSize(const std::string& path, const std::string& what)
{
    host::FileStatus info;
    if (!host::Status(path, info))
        throw Failure(path, "cannot open " + what + ": " + std::strerror(errno));
    if (!info.regular)
        throw Failure(path, what + " is not a file");
    return info.size;
}

std::string ReadWhole(const std::string& path, const std::string& what)
{
    // Called for its checks alone: opening a named pipe could wait for a writer. The size is not
    // used, as the loop reads to the end.
    RegularFileSize(path, what);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw Failure(path, "cannot open " + what + ": " + std::strerror(errno));
    std::string data;
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.append(buffer, count);
    // fread returns 0 at the end and on an error alike; ferror tells them apart and has to be
    // asked before fclose.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw Failure(path, "cannot read " + what);
    return data;
}

} // namespace mkpackage
