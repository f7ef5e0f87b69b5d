#include "TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "HostFiles.h"

namespace mkpackage {

TempFolder::TempFolder(const std::string& parent, const std::string& stem)
{
    if (!host::MakeUniqueFolder(parent, stem + std::to_string(host::ProcessId()) + "-", m_path))
        throw std::runtime_error(parent + ": cannot create a temporary folder: " + std::strerror(errno));
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(host::FsPath(m_path), ignored);
}

std::string TempFolder::SystemDirectory()
{
    return host::TempDirectory();
}

bool IsPackStem(const std::string& stem)
{
    return stem.size() > 12 && stem[0] == '.' && stem.compare(stem.size() - 11, 11, ".mkpackage-") == 0;
}

bool IsVerifyStem(const std::string& stem)
{
    return stem == "mkpackage-";
}

bool ProcessIsGone(long pid)
{
    return pid > 0 && pid != long(host::ProcessId()) && !host::ProcessExists(int(pid));
}

std::vector<std::string> TempFolder::RemoveStale(const std::string& parent, bool (*matches)(const std::string& stem))
{
    std::vector<std::string> removed;
    std::error_code error;
    for (std::filesystem::directory_iterator it(host::FsPath(parent), error), end; !error && it != end; it.increment(error)) {
        // stem, the ID, '-' and the six characters of mkdtemp.
        std::string name = host::FsText(it->path().filename());
        if (name.size() < 9 || name[name.size() - 7] != '-')
            continue;
        size_t digits = name.size() - 7;
        size_t start = digits;
        while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9')
            --start;
        if (start == digits || digits - start > 9 || !matches(name.substr(0, start)))
            continue;
        std::error_code ignored;
        if (!ProcessIsGone(std::stol(name.substr(start, digits - start))) ||
            !std::filesystem::is_directory(std::filesystem::symlink_status(it->path(), ignored)))
            continue;
        if (std::filesystem::remove_all(it->path(), ignored) != static_cast<std::uintmax_t>(-1) && !ignored)
            removed.push_back(host::FsText(it->path()));
    }
    return removed;
}

} // namespace mkpackage
