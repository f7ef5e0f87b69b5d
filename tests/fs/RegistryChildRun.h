// SPDX-License-Identifier: Zlib
// Running RegistryChild from the tests: its path, its report and the names
// it will use.
#pragma once

#include <chrono>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness/ChildProcess.h"
#include "harness/FileTree.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"
#include "harness/TempNameForm.h"

inline std::string RegistryChildProgram()
{
    return sfxtest::BuildPath(SFX_REGISTRY_CHILD);
}

// What a child wrote about itself, by kind.
struct ChildReport {
    std::map<std::string, std::vector<std::string>> items;

    bool Load(const std::string& path)
    {
        if (!sfxtest::PathExists(path))
            return false;
        std::istringstream in(ReadWhenClosed(path));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            size_t space = line.find(' ');
            if (space != std::string::npos)
                items[line.substr(0, space)].push_back(line.substr(space + 1));
        }
        return !items.empty();
    }

    // The child writes its report under another name and renames it into
    // place. On Windows (Wine too) the renaming handle may still be open
    // for a moment after the name appears, and an open then fails with a
    // sharing violation: such a read is tried again, for up to 5 s.
    static std::string ReadWhenClosed(const std::string& path)
    {
        for (int attempt = 0;; ++attempt) {
            try {
                return sfxtest::ReadFile(path);
            } catch (const std::exception&) {
                if (attempt == 250)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }

    const std::vector<std::string>& All(const std::string& kind) { return items[kind]; }
    std::string One(const std::string& kind)
    {
        const std::vector<std::string>& values = items[kind];
        return values.empty() ? std::string() : values.front();
    }
    unsigned Pid() { return unsigned(std::stoul(One("pid"))); }
};

// A scratch folder with a temporary directory "tmp" inside it, which every
// child started afterwards uses.
class ChildScratch {
public:
    ChildScratch()
    {
        sfxtest::MakeFolder(Temp());
        sfxtest::SetTempDirectory(Temp());
    }

    std::string Temp() const { return m_scratch / "tmp"; }
    std::string operator/(const std::string& relative) const { return m_scratch / relative; }

private:
    sfxtest::ScratchFolder m_scratch;
};
