// EntryRules: what the stub does with the names of archive entries, applied
// before a package is written and again when one is verified.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mkpackage {

// Why the stub would refuse to extract the entry whose name, as the archive
// library hands it out, is name and whose stored name length is
// storedLength (its safe-name rule, or a name too long for its buffer);
// empty when it would extract it.
std::string EntryRefusal(const char* name, size_t storedLength);

// True when the name ends with a separator: the stub makes a folder.
bool IsFolderEntry(const std::string& name);

// True when the stub, having extracted the file entry name, would take it
// as the setup program setupName: the extracted path ends with the name,
// ASCII case ignored, and a separator stands before it; '/' and '\' are
// both separators, in the entry and in the name alike.
bool MatchesSetupName(const std::string& name, const std::string& setupName);

// The --setup path as it is stored: a path from the payload's root, so
// "./setup.exe" and "/setup.exe" are "setup.exe".
std::string SetupPathFromRoot(const std::string& setupName);

// True when the entry name is the path, ASCII case ignored, '/' and '\'
// alike: the same file on every target.
bool IsEntryPath(const std::string& name, const std::string& path);

// The first two names of the list that are one name on Windows, which
// ignores case (of every letter it knows a case of, not only ASCII): file
// names, and the folders that the names pass through.
std::optional<std::pair<std::string, std::string>> FindCaseCollision(const std::vector<std::string>& names);

// The names as a file system that ignores case makes them: each folder
// and file spelled as the first name that reaches it spells it, so that a
// case-sensitive extraction of these names builds the tree that Windows
// builds from the originals. Only ASCII letters are folded here, so
// that lengths stay as they are.
std::vector<std::string> FoldAsFirstSpelled(const std::vector<std::string>& names);

// True when Windows starts the program directly: .exe, .com, .bat or .cmd.
bool IsWindowsProgramName(const std::string& name);

// An entry of the payload as the setup program is looked up among them.
struct PayloadEntry {
    std::string name;
    bool folder;
};

// Which entry the stub will start for --setup path (a path from the
// payload's root, setupName as given), or why none: the named file must
// exist, and the stub starts the first file whose path ends with path at a
// separator. Returns the index of the named entry and fills firstMatch
// with the index of the first entry that the stub's rule takes (maybe
// another) and matches with how many it takes. Throws std::runtime_error
// naming up to three entries that end with the name.
size_t FindSetupEntry(const std::vector<PayloadEntry>& entries, const std::string& setupName,
                      const std::string& path, size_t& firstMatch, size_t& matches);

// Moves the element at named to firstMatch (before it), the ones between
// one place on: the named setup program becomes the first that the stub's
// rule takes.
template <typename T>
void MoveBefore(std::vector<T>& items, size_t firstMatch, size_t named)
{
    std::rotate(items.begin() + long(firstMatch), items.begin() + long(named), items.begin() + long(named) + 1);
}

} // namespace mkpackage
