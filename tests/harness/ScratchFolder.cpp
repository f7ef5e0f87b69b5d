// SPDX-License-Identifier: Zlib
#include "harness/ScratchFolder.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <stdio.h>
#include <stdlib.h>

#include "HostFiles.h"
#include "harness/TestFiles.h"

namespace sfxtest {
namespace {

// Gives each scratch folder a name built from the process id and a counter shared by all objects
// of the process, so that tests running side by side do not meet in one folder. The constructor
// makes the folder below a base directory that is looked up once, the path members build on its
// name, and the destructor removes the tree unless Keep was called.
std::string SystemTempDirectory()
{
    std::string path = host::TempDirectory();
    while (path.size() > 1 && path.back() == kNativeSeparator)
        path.pop_back();
    return path;
}

const std::string& BaseDirectory()
{
    static const std::string base = SystemTempDirectory();
    return base;
}

} // namespace

std::string NativePath(std::string path)
{
    std::replace(path.begin(), path.end(), '/', kNativeSeparator);
    return path;
}

ScratchFolder::ScratchFolder()
{
    static std::atomic<unsigned> counter{0};
    for (unsigned tries = 0; tries < 1000; ++tries) {
        std::string candidate = BaseDirectory() + kNativeSeparator + "sfxtest-" + std::to_string(host::ProcessId()) + "-" +
                                std::to_string(counter++);
        // MakeNewFolder also fails when the name is taken, so a leftover from an earlier process
        // with the same id is passed over and the next number tried.
        if (MakeNewFolder(candidate)) {
            m_path = candidate;
            std::error_code ignored; // the test's own
            std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch folder in " + BaseDirectory());
}

ScratchFolder::~ScratchFolder()
{
    if (m_keep)
        return;
    std::error_code ignored;
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(std::filesystem::path(m_path), ignored);
}

std::string ScratchFolder::operator/(const std::string& relative) const
{
    return m_path + kNativeSeparator + NativePath(relative);
}

std::string ScratchFolder::Make(const std::string& relative) const
{
    std::string path = *this / relative;
    MakeFolder(path);
    return path;
}

} // namespace sfxtest
