// SPDX-License-Identifier: Zlib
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

// The worst case of the folder a stub extracts into, its working folder
// and the separator before the name included, by which names are judged
// for every machine alike: on Windows, C:\Users\<a 20-character
// name>\AppData\Local\Temp\ and the working folder, in UTF-16 units, under
// Windows' MAX_PATH; on POSIX in bytes, under the native stub's path
// buffer (MAX_PATH of its platform layer), with NAME_MAX for each part.
const size_t kWindowsTempFolder = 80;
const size_t kWindowsMaxPath = 260;
const size_t kPosixTempFolder = 80;
const size_t kPosixMaxName = 255;

// Why a name would not fit below that worst-case folder on the target
// (windows, else POSIX); empty when it fits.
std::string PathLengthRefusal(const std::string& name, bool windows);

// Why the stub would refuse to extract the entry whose name, as the archive
// library hands it out, is name and whose stored name length is
// storedLength (its safe-name rule, a name too long for its buffer, or one
// that passes the target's path limit under the worst-case folder); empty
// when it would extract it.
std::string EntryRefusal(const char* name, size_t storedLength, bool windows);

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
// ignores case (of every letter it knows a case of, not only ASCII): two
// files, or a file and a folder. Folders that differ only in case are one
// folder there, with the files of both: no collision.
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

// Why the stub would not extract the entries of an archive as they are
// named: a name given twice (the stub keeps the later file), or a name
// too long for the target (PathLengthRefusal); empty when they are fine.
std::string EntryListRefusal(const std::vector<PayloadEntry>& entries, bool windows);

// Moves the element at named to firstMatch (before it), the ones between
// one place on: the named setup program becomes the first that the stub's
// rule takes.
template <typename T>
void MoveBefore(std::vector<T>& items, size_t firstMatch, size_t named)
{
    std::rotate(items.begin() + long(firstMatch), items.begin() + long(named), items.begin() + long(named) + 1);
}

} // namespace mkpackage
