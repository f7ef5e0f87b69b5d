#include "TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "HostFiles.h"

namespace mkpackage {

TempFolder::TempFolder(const std::string& parent, const std::string& stem)
{
    if (!host::MakeUniqueFolder(parent, stem, m_path))
        throw std::runtime_error(parent + ": cannot create a temporary folder: " + std::strerror(errno));
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::SystemDirectory()
{
    return host::TempDirectory();
}

} // namespace mkpackage
