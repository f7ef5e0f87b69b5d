// SPDX-License-Identifier: Zlib
// TrialExtraction: extracts a ZIP file with the stub's own extractor into a
// private temporary folder, so that an archive passes here exactly when the
// stub would extract it, and finds the setup program as the stub does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempFolder.h"

namespace mkpackage {

// A failure that the stub would report; what() is the stub's own message,
// with the folder it extracts into written as kExtractionFolder.
class StubRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

extern const char kExtractionFolder[];

// An entry that the stub cannot extract as it is although the archive is
// sound: a method other than stored and deflated, encryption, a name given
// twice or too long for the target; what() names the entry and says what
// to do.
class UnsupportedEntry : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The trial needs more room than its folder has, or has no folder; what()
// says so and names the folder.
class NoRoomToTry : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ArchiveEntry {
    std::string name;
    uint64_t size = 0;           // uncompressed
    uint64_t compressedSize = 0;
    int method = 0;
    uint32_t flags = 0;          // the general purpose flags
    bool folder = false;
    bool unflaggedBeyondAscii = false; // a name beyond ASCII without the UTF-8 flag
    bool unicodePath = false;    // with an Info-ZIP Unicode Path extra field
};

struct ArchiveContents {
    std::vector<ArchiveEntry> entries; // in archive order
    std::string setupEntry;            // the entry the stub would start, or empty
    uint32_t setupMode = 0;            // its permission bits as extracted
};

// A new private folder for a trial in parent (empty: the temporary
// directory); throws NoRoomToTry when none can be made there.
std::unique_ptr<TempFolder> MakeTrialFolder(const std::string& parent);

// Extracts the ZIP file at path as the stub does and removes what it wrote;
// the setup program is looked up by setupName. With ignoreCase, names that
// differ only in case are extracted as the Windows stub extracts them,
// into one file or folder, and names are held to the Windows stub's path
// limits (else the native one's). Throws StubRefusal with the
// stub's message when the stub would fail. progress, when set, gets the
// uncompressed bytes written so far and their total.
// The trial runs in a folder of its own in parent (empty: the temporary
// directory); a folder without the room for every entry, or none, throws
// NoRoomToTry. An entry the stub cannot extract throws UnsupportedEntry.
ArchiveContents TryExtraction(const std::string& path, const std::string& setupName,
                              const std::function<void(uint64_t done, uint64_t total)>& progress = nullptr,
                              bool ignoreCase = false, const std::string& parent = std::string());

} // namespace mkpackage
