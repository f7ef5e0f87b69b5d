#include "OutputPaths.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "HostFiles.h"
#include "PackageWriter.h"
#include "TempFolder.h"

namespace mkpackage {
namespace {

namespace fs = std::filesystem;

std::string Resolved(const std::string& path)
{
    std::error_code error;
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

bool AllDigits(const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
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
    if (status.type() != fs::file_type::not_found) {
        if (error)
            throw std::runtime_error(path + ": cannot be checked: " + error.message());
        if (status.type() != fs::file_type::regular) {
            bool linked = fs::is_symlink(fs::symlink_status(output, error));
            throw std::runtime_error(path + ": is " + (linked ? "a symbolic link to " : "") + KindOf(status.type()) +
                                     "; a package replaces only a regular file");
        }
        uint64_t size = fs::file_size(output, error);
        auto same = m_files.equal_range(size);
        for (auto input = same.first; input != same.second; ++input)
            if (fs::equivalent(output, host::FsPath(input->second), error))
                throw std::runtime_error(path + ": the package would replace its own input " + input->second);
    }
    if (!m_folder.empty()) {
        std::string resolved = Resolved(path);
        if (resolved.compare(0, m_folder.size(), m_folder) == 0 &&
            (resolved.size() == m_folder.size() || resolved[m_folder.size()] == '/' || m_folder.back() == '/'))
            throw std::runtime_error(path + ": lies inside the folder being packed, " + m_folder +
                                     "; write the package outside it");
    }
}

std::vector<std::string> RemoveStaleParts(const std::string& out, const std::string& prefix)
{
    fs::path first = host::FsPath(out);
    fs::path folder = first.parent_path().empty() ? fs::path(".") : first.parent_path();
    std::string firstName = host::FsText(first.filename());
    // A volume's name is the first volume's with its extension replaced by
    // the prefix and a number: the text before the number is fixed.
    std::string volumeName = host::FsText(host::FsPath(pack::VolumePath(out, prefix, 1)).filename());
    std::string volumeStem = volumeName.substr(0, volumeName.size() - 2);

    std::vector<std::string> removed;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = host::FsText(it->path().filename());
        size_t part = name.rfind(".part");
        if (part == std::string::npos || !AllDigits(name.substr(part + 5)))
            continue;
        std::string base = name.substr(0, part);
        bool ours = base == firstName || (base.compare(0, volumeStem.size(), volumeStem) == 0 &&
                                          base.size() >= volumeStem.size() + 2 &&
                                          AllDigits(base.substr(volumeStem.size())));
        std::error_code ignored;
        if (!ours || !fs::is_regular_file(fs::symlink_status(it->path(), ignored)) ||
            !ProcessIsGone(std::stol(name.substr(part + 5))))
            continue;
        std::string stale = host::FsText(it->path());
        if (std::remove(stale.c_str()) == 0)
            removed.push_back(stale);
    }
    return removed;
}

} // namespace mkpackage
