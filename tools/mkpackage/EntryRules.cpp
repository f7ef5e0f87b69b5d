// SPDX-License-Identifier: Zlib
#include "EntryRules.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "CaseFold.h"
#include "Utf8.h"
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
    // Only ASCII letters change case and other bytes stay, so 'SETUP\Ä.EXE' gives 'setup/Ä.exe'.
    // FoldCaseAsWindows covers more letters and makes upper case, so keys of the two must not be
    // mixed.
    std::string folded = WithSlashes(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return folded;
}

} // namespace

std::string PathLengthRefusal(const std::string& name, bool windows)
{
    if (windows) {
        std::u16string wide;
        // Valid UTF-8 is counted in UTF-16 units: 'ä' is two bytes but one unit, a character
        // beyond the Basic Multilingual Plane is two units. A name that is not valid UTF-8 is
        // counted in bytes.
        size_t units = pack::Utf8ToUtf16(name, wide) ? wide.size() : name.size();
        if (units + kWindowsTempFolder > kWindowsMaxPath - 1)
            return "the name is " + std::to_string(units) + " characters long (in UTF-16); under a temporary folder "
                   "of up to " + std::to_string(kWindowsTempFolder) + " characters (C:\\Users\\<a 20-character "
                   "name>\\AppData\\Local\\Temp\\ and the stub's working folder) it passes Windows' limit of " +
                   std::to_string(kWindowsMaxPath - 1) + " characters: keep names to " +
                   std::to_string(kWindowsMaxPath - 1 - kWindowsTempFolder) + " characters";
        return std::string();
    }
    // Only '/' divides a name here. 'ab/cde' is measured as 2 and then 3 bytes; a name that ends
    // in '/' has a last part of length 0, which passes.
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find('/', start);
        size_t length = (end == std::string::npos ? name.size() : end) - start;
        if (length > kPosixMaxName)
            return "a part of the name is " + std::to_string(length) + " bytes long, more than the " +
                   std::to_string(kPosixMaxName) + " bytes that a POSIX file name holds (NAME_MAX)";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (name.size() + kPosixTempFolder > size_t(MAX_PATH) - 1)
        return "the name is " + std::to_string(name.size()) + " bytes long; under a temporary folder of up to " +
               std::to_string(kPosixTempFolder) + " bytes it passes the native stub's limit of " +
               std::to_string(MAX_PATH - 1) + " bytes for a path: keep names to " +
               std::to_string(MAX_PATH - 1 - kPosixTempFolder) + " bytes";
    return std::string();
}

// Returns the first refusal, or an empty string when there is none. name must end with a null,
// since the path length check reads it as a string, without storedLength.
std::string EntryRefusal(const char* name, size_t storedLength, bool windows)
{
    // The stub reads each name into a buffer of MAX_PATH bytes.
    if (storedLength >= MAX_PATH)
        return "the name is longer than " + std::to_string(MAX_PATH - 1) + " bytes";
    if (!IsSafeEntryName(name, storedLength))
        return "the stub refuses this name (empty, absolute, a '..' or a device name, a ':', a control "
               "character or one of < > \" | ? *, or a part ending in '.' or a space)";
    return PathLengthRefusal(name, windows);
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

// Strips leading separators and './' until neither is left: './/./setup.exe' ends as 'setup.exe'.
// '../setup.exe' stays, as its second character is no separator.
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

// Compares the whole path, where MatchesSetupName looks at its end only: 'Bin\Setup.exe' equals
// 'bin/setup.exe', but 'sub/bin/setup.exe' does not. An empty path equals nothing.
bool IsEntryPath(const std::string& name, const std::string& path)
{
    return !path.empty() && Folded(name) == Folded(path);
}

// Both maps go from the folded path to the spelling met first, and the first clash found is
// returned with the earlier spelling in front. 'Docs/a' and 'docs/b' pass, as their folders merge;
// 'a.txt' and 'A.txt' do not. A file name repeated exactly passes here; EntryListRefusal finds
// those.
std::optional<std::pair<std::string, std::string>> FindCaseCollision(const std::vector<std::string>& names)
{
    // As Windows compares them: the folders the names pass through, which
    // merge; the files, which replace each other or a folder.
    std::map<std::string, std::string> folders, files;
    auto collision = [](const std::map<std::string, std::string>& seen, const std::string& folded,
                        const std::string& spelled) -> std::optional<std::pair<std::string, std::string>> {
        auto found = seen.find(folded);
        if (found == seen.end() || found->second == spelled)
            return std::nullopt;
        return std::make_pair(found->second, spelled);
    };
    for (const std::string& name : names) {
        std::string path = WithSlashes(name);
        bool folder = !path.empty() && path.back() == '/';
        // Without its last slash, the folder entry 'docs/' gets the same key as a file 'Docs', so
        // the two can clash.
        if (folder)
            path.pop_back();
        for (size_t end = path.find('/'); end != std::string::npos; end = path.find('/', end + 1)) {
            std::string folded = FoldCaseAsWindows(path.substr(0, end));
            // A file met earlier is in the way of a folder on this path: 'Data' and then 'data/x'
            // give the pair 'Data' and 'data'.
            auto file = files.find(folded);
            if (file != files.end() && file->second != path.substr(0, end))
                return std::make_pair(file->second, path.substr(0, end));
            folders.emplace(folded, path.substr(0, end));
        }
        std::string folded = FoldCaseAsWindows(path);
        if (folder) {
            if (auto found = collision(files, folded, path))
                return std::make_pair(found->first, name);
            folders.emplace(folded, path);
        } else if (auto found = collision(files, folded, path)) {
            return found;
        } else if (folders.count(folded)) {
            // Here the folder came first: 'docs/a' and then 'Docs' give 'docs' and 'Docs'.
            return std::make_pair(folders[folded], path);
        } else {
            files.emplace(folded, path);
        }
    }
    return std::nullopt;
}

// Gives each path the spelling that its folders and file first had, in the order of names:
// 'Docs/a.txt' and 'docs/B.txt' come out as 'Docs/a.txt' and 'Docs/B.txt'.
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
            // emplace leaves an existing key alone, so first->second is the earliest spelling
            // whether or not path was new. It replaces the whole of result, separators included.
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
    // The length must pass 4, so '.exe' alone is no program name.
    for (const char* extension : {".exe", ".com", ".bat", ".cmd"})
        if (folded.size() > 4 && folded.compare(folded.size() - 4, 4, extension) == 0)
            return true;
    return false;
}

// Returns the index of the first file whose whole path is path. firstMatch is the first file that
// ends with it, and matches counts them all: 'sub/setup.exe' and 'setup.exe' with path 'setup.exe'
// give 1, 0 and 2. On return firstMatch is at most the result and matches at least 1, which
// CheckSetupEntry relies on when it subtracts 1.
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
            // The first exact path wins; up to three other matches are kept for the message thrown
            // when no exact one turns up.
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

std::string EntryListRefusal(const std::vector<PayloadEntry>& entries, bool windows)
{
    std::set<std::string> seen;
    for (const PayloadEntry& entry : entries) {
        // Names are compared byte for byte, so spellings that differ only in case pass here;
        // FindCaseCollision finds those.
        if (!seen.insert(entry.name).second)
            return "entry '" + entry.name + "' is in the archive twice: the stub would keep the later one without a "
                   "word (re-pack the archive with one of them)";
        std::string refusal = PathLengthRefusal(entry.name, windows);
        if (!refusal.empty())
            return "entry '" + entry.name + "': " + refusal;
    }
    return std::string();
}

} // namespace mkpackage
