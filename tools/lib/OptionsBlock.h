// SPDX-License-Identifier: Zlib
// OptionsBlock: what the publisher chose for the stub's run of a package,
// recorded in a block before the package tail. A package without the
// block runs as packages always did.
//
// Block layout, little-endian integers, offsets from the block start:
//   0      4    flags (the kOption bits below; any other bit is 0)
//   4      4    t, the title's length in bytes (0: the default title,
//               the first volume's file name)
//   8      t    the progress window's title, strict UTF-8, no terminator
//   8+t    8    the signature "SFXOPT01"
//   16+t   4    the block length, 20 + t (the block's last 4 bytes)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pack {

// The flags.
const uint32_t kOptionProgress = 1;      // a progress window (stderr on POSIX) while joining and extracting
const uint32_t kOptionPassArguments = 2; // the stub's own arguments go to the setup program
const uint32_t kOptionExitCode = 4;      // the stub ends with the setup program's exit code
const uint32_t kOptionUnattended = 8;    // no box, no window: messages go to the console
const uint32_t kKnownOptions = 15;

extern const char kOptionsSignature[8];

// The most characters of a title.
const size_t kMaxTitleCharacters = 256;

struct StubOptions {
    uint32_t flags = 0;
    std::string title; // empty: the default title
    bool Empty() const { return flags == 0 && title.empty(); }
};

// Why title cannot be the progress window's title (it is no strict UTF-8,
// holds a zero byte or a control character, or is longer than
// kMaxTitleCharacters), or empty when it can.
std::string TitleRefusal(const std::string& title);

// The block's length for options.
uint64_t OptionsBlockSize(const StubOptions& options);

// The block holding options; throws std::runtime_error for an unknown
// flag, a title that TitleRefusal refuses, or a title without the
// progress window.
std::string BuildOptionsBlock(const StubOptions& options);

// The options of the package whose tail ends at packageEnd in the first
// volume at path (its end, or where a signature's certificate table
// begins): from the tail's start the blocks are walked back until the
// bytes before one are none of this system's blocks (digests, options,
// large package) or the large package's block, which the first piece
// precedes, has been read. False when there is no options block; throws
// std::runtime_error for a tail or blocks that do not hold together.
bool ReadOptionsBlock(const std::string& path, uint64_t packageEnd, StubOptions& options);

// The options as lines for a listing, one for each: "progress window,
// title 'T'", "pass arguments", "exit code of the setup program",
// "unattended".
std::vector<std::string> DescribeOptions(const StubOptions& options);

} // namespace pack
