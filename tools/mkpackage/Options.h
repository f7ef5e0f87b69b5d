// SPDX-License-Identifier: Zlib
// Options: the command line of mkpackage, read into one value.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "HostFiles.h"

namespace mkpackage {

// A command line that cannot be followed (exit code 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Mode { Pack, Verify, Help, Version };

// Which installed stub to take without --stub.
enum class Target { Native, Windows };

struct Options {
    Mode mode = Mode::Pack;
    std::string stub;             // empty: the target's stub installed with the program
    Target target = host::kWindows ? Target::Windows : Target::Native;
    std::string setupName;        // empty: nothing to run
    std::string volumePrefix = "z";
    uint64_t volumeSize = 0;      // 0: the package is one file
    int level = 6;
    std::optional<int64_t> mtime; // entry time in seconds since 1970, UTC
    bool quiet = false;
    bool verbose = false;         // also name the stub taken
    bool list = false;
    // The Windows stub's resources: an .ico file, four version numbers,
    // version strings (key, value) and a manifest file.
    std::string icon;
    bool setFileVersion = false;
    uint16_t fileVersion[4] = {0, 0, 0, 0};
    std::vector<std::pair<std::string, std::string>> versionStrings;
    std::string manifest;
    bool force = false;           // replace files at the new package's volume names that are no volumes of the old one
    std::string signCommand;      // run on the first volume ({in}, {out}) before it is put in place; empty: none
    std::optional<uint64_t> signatureRoom; // bytes kept free in the first volume; none: 16 KiB with a sign command
    std::string verifyDir;        // where the trial extraction runs; empty: the temporary directory
    std::string elevation;        // the default manifest's execution level; empty: as the stub has it
    // How the stub runs the package: a progress window (with its title;
    // empty: the first volume's file name), the arguments passed on, the
    // setup program's exit code, no box.
    bool progress = false;
    std::string progressTitle;
    bool passArguments = false;
    bool exitCode = false;
    bool unattended = false;
    std::string output;           // -o OUT, or the package to verify
    std::string source;           // a folder or a ZIP file
};

// Reads argv; sourceDateEpoch is the value of SOURCE_DATE_EPOCH or null.
// Throws UsageError.
Options ParseOptions(int argc, char** argv, const char* sourceDateEpoch);

// The room kept free for a signature when --sign-command is given without
// --signature-room.
const uint64_t kDefaultSignatureRoom = 16 * 1024;

// "1440K", "650M", "2G", "100000": bytes (K, M, G are powers of 1024).
// Throws UsageError for anything else, zero included.
uint64_t ParseSize(const std::string& text);

// A non-negative decimal number of seconds; throws UsageError.
int64_t ParseEpoch(const std::string& text, const std::string& what);

std::string UsageText();

} // namespace mkpackage
