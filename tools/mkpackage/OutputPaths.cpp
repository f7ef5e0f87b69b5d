#include "OutputPaths.h"

#include <cstdio>
#include <filesystem>

#include "HostFiles.h"
#include "PackageWriter.h"
#include "TempFolder.h"

namespace mkpackage {
namespace {

namespace fs = std::filesystem;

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
