// Running RegistryChild from the tests: its path, its report and the names
// it will use.
#pragma once

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ScratchDir.h"
#include "support/TempNameForm.h"

inline std::string RegistryChildProgram()
{
    return BuildPath(SFX_REGISTRY_CHILD);
}

// What a child wrote about itself, by kind.
struct ChildReport {
    std::map<std::string, std::vector<std::string>> items;

    bool Load(const std::string& path)
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            size_t space = line.find(' ');
            if (space != std::string::npos)
                items[line.substr(0, space)].push_back(line.substr(space + 1));
        }
        return !items.empty();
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
        MakeFolder(Temp());
        SetTempDirectory(Temp());
    }

    std::string Temp() const { return m_scratch / "tmp"; }
    std::string operator/(const std::string& relative) const { return m_scratch / relative; }

private:
    ScratchDir m_scratch;
};
