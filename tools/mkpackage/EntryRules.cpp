#include "EntryRules.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "CaseFold.h"
#include "package/SafeName.h"
#include "package/SetupName.h"
#include "platform/Platform.h"

namespace mkpackage {
namespace {

std::string WithSlashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The form in which Windows compares names.
std::string Folded(const std::string& name)
{
    std::string folded = WithSlashes(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return folded;
}

} // namespace

std::string EntryRefusal(const char* name, size_t storedLength)
{
    // The stub reads each name into a buffer of MAX_PATH bytes.
    if (storedLength >= MAX_PATH)
        return "the name is longer than " + std::to_string(MAX_PATH - 1) + " bytes";
    if (!IsSafeEntryName(name, storedLength))
        return "the stub refuses this name (empty, absolute, a '..' or a device name, a ':', a control "
               "character or one of < > \" | ? *, or a part ending in '.' or a space)";
    return std::string();
}

bool IsFolderEntry(const std::string& name)
{
    return IsFolderEntryName(name.c_str());
}

bool MatchesSetupName(const std::string& name, const std::string& setupName)
{
    if (setupName.empty() || IsFolderEntry(name))
        return false;
    // The stub matches the end of the extracted path, which is the entry's
    // name behind the extraction folder and a separator.
    return EndsWithSetupName(("/" + name).c_str(), setupName.c_str());
}

std::string SetupPathFromRoot(const std::string& setupName)
{
    std::string path = setupName;
    for (;;) {
        if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
            path.erase(0, 1);
        else if (path.size() >= 2 && path[0] == '.' && (path[1] == '/' || path[1] == '\\'))
            path.erase(0, 2);
        else
            return path;
    }
}

bool IsEntryPath(const std::string& name, const std::string& path)
{
    return !path.empty() && Folded(name) == Folded(path);
}

std::optional<std::pair<std::string, std::string>> FindCaseCollision(const std::vector<std::string>& names)
{
    std::map<std::string, std::string> seen; // as Windows compares it: as first met
    for (const std::string& name : names) {
        std::string path = WithSlashes(name);
        if (!path.empty() && path.back() == '/')
            path.pop_back();
        for (size_t end = path.find('/');; end = path.find('/', end + 1)) {
            std::string part = end == std::string::npos ? path : path.substr(0, end);
            auto found = seen.emplace(FoldCaseAsWindows(part), part);
            if (!found.second && found.first->second != part)
                return std::make_pair(found.first->second, part);
            if (end == std::string::npos)
                break;
        }
    }
    return std::nullopt;
}

std::vector<std::string> FoldAsFirstSpelled(const std::vector<std::string>& names)
{
    std::map<std::string, std::string> spelled; // folded path: as first met
    std::vector<std::string> folded;
    for (const std::string& name : names) {
        std::string result;
        size_t start = 0;
        while (start < name.size()) {
            size_t end = name.find_first_of("/\\", start);
            if (end == std::string::npos)
                end = name.size();
            std::string path = result + name.substr(start, end - start);
            result = spelled.emplace(Folded(path), path).first->second;
            if (end < name.size())
                result += name[end];
            start = end + 1;
        }
        folded.push_back(result);
    }
    return folded;
}

bool IsWindowsProgramName(const std::string& name)
{
    std::string folded = Folded(name);
    for (const char* extension : {".exe", ".com", ".bat", ".cmd"})
        if (folded.size() > 4 && folded.compare(folded.size() - 4, 4, extension) == 0)
            return true;
    return false;
}

size_t FindSetupEntry(const std::vector<PayloadEntry>& entries, const std::string& setupName,
                      const std::string& path, size_t& firstMatch, size_t& matches)
{
    size_t named = entries.size();
    firstMatch = entries.size();
    matches = 0;
    std::vector<std::string> candidates;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].folder)
            continue;
        if (MatchesSetupName(entries[i].name, path)) {
            ++matches;
            if (firstMatch == entries.size())
                firstMatch = i;
            if (IsEntryPath(entries[i].name, path) && named == entries.size())
                named = i;
            else if (candidates.size() < 3)
                candidates.push_back("'" + entries[i].name + "'");
        }
    }
    if (named == entries.size()) {
        std::string message = "the setup program '" + setupName +
                              "' matches no file of the payload: give its path from the payload's root";
        if (!candidates.empty()) {
            message += " (such as ";
            for (size_t i = 0; i < candidates.size(); ++i)
                message += (i ? ", " : "") + candidates[i];
            message += ")";
        }
        throw std::runtime_error(message);
    }
    return named;
}

} // namespace mkpackage
