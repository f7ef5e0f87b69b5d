// SPDX-License-Identifier: Zlib
// CPackageTail: what the end of a first volume says about its package.
//
// Tail layout, 32-bit little-endian integers; offset from the tail start,
// size in bytes, field:
//   0        4       setup program name length n
//   4        n       setup program name (no terminator)
//   4+n      4       total archive size; 0xFFFFFFFF: in the large block
//   8+n      4       volume prefix length p
//   12+n     p       volume prefix (no terminator)
//   12+n+p   T-16-n-p first archive piece (empty in the large form)
//   T-4      4       tail length T (the file's last 4 bytes)
// The tail ends the package, which is the first volume's end or, when the
// volume is signed, the start of its certificate table (PackageEnd.h).
// Just before the tail the package may hold blocks (PackageBlocks.h): the
// volumes' digests, the large form's sizes, the publisher's options.
#pragma once

#include <stdint.h>

#include "support/Str.h"

// The options a publisher may give a package (the options block).
enum {
    PACKAGE_OPTION_PROGRESS = 1,       // a progress window while the stub works
    PACKAGE_OPTION_PASS_ARGUMENTS = 2, // the stub's arguments go to the setup program
    PACKAGE_OPTION_EXIT_CODE = 4,      // the stub ends with the setup program's exit code
    PACKAGE_OPTION_UNATTENDED = 8,     // no box: failures go to the console
    PACKAGE_OPTIONS_KNOWN = 15
};

struct CPackageTail {
    CStr m_setupName;
    CStr m_volumePrefix;
    int64_t m_totalSize;   // the whole archive
    int64_t m_pieceAt;     // the offset of the first archive piece
    int64_t m_pieceSize;   // the first archive piece
    int64_t m_start;       // the offset of the tail's first byte
    int64_t m_end;         // the offset just past the tail
    bool m_signed;         // a certificate table follows the package
    bool m_large;          // the sizes came from the large block
    int32_t m_digestCount; // volume digests recorded; -1: none
    int64_t m_digestsAt;   // the offset of the first recorded digest
    uint32_t m_options;    // PACKAGE_OPTION_* of the options block; 0 without one
    CStr m_title;          // the options block's window title (UTF-8), may be empty

    CPackageTail()
        : m_totalSize(0), m_pieceAt(0), m_pieceSize(0), m_start(0), m_end(0), m_signed(false), m_large(false),
          m_digestCount(-1), m_digestsAt(0), m_options(0)
    {
    }
};

// The smallest tail: the four length fields, empty texts, no piece.
enum { MIN_TAIL_LENGTH = 16 };

// The total-size field of a tail whose sizes are in the large block.
const uint32_t TAIL_SIZE_IN_LARGE_BLOCK = 0xFFFFFFFFu;
