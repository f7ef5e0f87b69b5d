// SPDX-License-Identifier: Zlib
// The blocks before the package tail.
//
// Each block ends with an 8-byte signature and then its length in bytes,
// the whole block's, as a 32-bit little-endian integer (its last four
// bytes); the blocks lie one after another, the last one ending where the
// tail begins. Read from the tail backwards, a block is found by its
// signature in the twelve bytes before the point reached; anything else
// there (the stub, or the 0-7 zero bytes of padding before the blocks)
// ends the walk. Each block is optional and may occur once. Integers are
// little-endian; offsets from the block's start:
//
//   Volume digests, "SHA256VD" (VolumeDigests.h):
//     0      32c   the SHA-256 digests of continuation volumes 1 ... c
//     32c    4     c
//     32c+4  8     "SHA256VD"
//     32c+12 4     32c + 16
//   Large form, "SFXBIG01", where the tail cannot hold the sizes:
//     0      8     total archive size (below 2^63)
//     8      8     first archive piece length P
//     16     8     "SFXBIG01"
//     24     4     28
//     The first archive piece is then the P bytes just before this block,
//     and the tail holds an empty piece and 0xFFFFFFFF as its total size.
//     It is the first of the blocks: the walk ends there.
//   Options, "SFXOPT01", what the publisher chose (PackageTail.h):
//     0      4     PACKAGE_OPTION_* flags (others must be 0)
//     4      4     title length t
//     8      t     window title, strict UTF-8 without control characters,
//                  at most 1024 bytes (may be empty)
//     8+t    8     "SFXOPT01"
//     16+t   4     20 + t
//
// A signature of a known kind (SFXBIG.., SFXOPT..) with an unknown
// version, a length that does not agree with the fields, a kind that
// occurs twice, or fields that cannot be make the first volume bad.
#pragma once

#include <stdint.h>

#include "package/PackageTail.h"
#include "platform/FileSystem.h"

extern const char LARGE_BLOCK_SIGNATURE[8];
extern const char OPTIONS_BLOCK_SIGNATURE[8];

enum {
    BLOCK_TRAILER_SIZE = 12, // the signature and the length
    LARGE_BLOCK_SIZE = 28,
    OPTIONS_BLOCK_FIXED = 20
};

// Reads the blocks that end at tail.m_start into tail (its digests, sizes
// and options; the piece's place in the large form); false when they do
// not hold together with each other or with the tail.
bool ReadPackageBlocks(FileHandle file, CPackageTail& tail);
