// SPDX-License-Identifier: Zlib
#include "HostFiles.h"

namespace host {

std::filesystem::path FsPath(const std::string& path)
{
    return std::filesystem::u8path(path);
}

std::string FsText(const std::filesystem::path& path)
{
    return path.u8string();
}

std::string FsGenericText(const std::filesystem::path& path)
{
    return path.generic_u8string();
}

std::string FolderOf(const std::string& path)
{
    std::string folder = FsText(FsPath(path).parent_path());
    // "setup.exe" has an empty parent and gives ".", so callers can list or join the result;
    // "out/setup.exe" gives "out".
    return folder.empty() ? "." : folder;
}

} // namespace host
