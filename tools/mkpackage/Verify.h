// SPDX-License-Identifier: Zlib
// Verify: checks a written package the way the stub reads it, with the
// stub's own tail reading and joining code, and tests every entry; and the
// --verify command that reports it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "OptionsBlock.h"
#include "Options.h"
#include "TrialExtraction.h"
#include "StubCheck.h"

namespace mkpackage {

struct VolumeReport {
    std::string path;
    uint64_t size = 0;
};

struct PackageReport {
    std::string setupName;
    std::string volumePrefix;
    uint64_t totalSize = 0;
    uint64_t firstPiece = 0;            // archive bytes in the first volume
    std::vector<VolumeReport> volumes;  // the continuation volumes
    std::vector<ArchiveEntry> entries;
    std::string setupEntry;             // the entry the stub would start, or empty
    bool isSigned = false;              // a certificate table follows the package
    bool hasDigests = false;            // the first volume records the volumes' digests
    std::vector<std::string> digests;   // those digests, in hex, volume 1 first
    StubTarget target = StubTarget::Posix; // what the stub runs on
    pack::StubOptions stubOptions;      // the options block's, or none
    std::vector<std::string> notes;     // what is worth knowing but no fault
};

// How messages name the joined archive, which the stub keeps in its
// temporary directory.
extern const char kTemporaryArchive[];

// Verifies the package whose first volume is at path: reads its tail,
// joins its volumes into a private temporary folder (removed afterwards),
// checks that every volume is there and that their sizes add up exactly
// (and, when the first volume records them, that their digests agree),
// with no volume longer than needed (one left over behind the last is a
// note), checks the stub's mark, extracts every entry with the stub's own
// extractor, and finds the setup program as the stub does. With the
// Windows stub, names that differ only in case are a note, and a setup
// program that Windows does not start directly fails. Throws StubRefusal with the stub's message for what the stub
// would refuse, std::runtime_error for the rest.
// The trial runs in parent (empty: the temporary directory); NoRoomToTry
// when it has no room for it.
PackageReport VerifyPackage(const std::string& path,
                            const std::function<void(uint64_t done, uint64_t total)>& progress = nullptr,
                            const std::string& parent = std::string());

// Prints the resources of the package's first volume at path, for --list:
// the icon sizes, the version texts and the manifest's size; nothing for a
// stub that is no Windows program.
void ListResources(const std::string& path);

// mkpackage --verify [--list]: the report of VerifyPackage on stdout (the
// notes on stderr); returns the exit status.
int VerifyCommand(const Options& options);

} // namespace mkpackage
