// SPDX-License-Identifier: Zlib
// The volume digests: the SHA-256 digest of every continuation volume,
// recorded in the first volume in a block before the tail
// (PackageBlocks.h reads it).
//
// Block layout, 32-bit little-endian integers, offsets from the block start:
//   0      32c   the digests of volumes 1 ... c, in order
//   32c    4     c, the number of digests
//   32c+4  8     the signature "SHA256VD"
//   32c+12 4     the block length L = 32c + 16 (the block's last 4 bytes)
// A first volume without the block has no digests: its volumes are
// joined unchecked, as they always were.
#pragma once

#include <stdint.h>

#include "package/Sha256.h"
#include "platform/FileSystem.h"

extern const char VOLUME_DIGESTS_SIGNATURE[8];

enum {
    VOLUME_DIGEST_SIZE = SHA256_DIGEST_SIZE,
    VOLUME_DIGESTS_FIXED = 16 // the count, the signature and the length
};

// Whether digest equals the one recorded at digestsAt for volume number
// (from 1).
bool MatchesRecordedDigest(FileHandle file, int64_t digestsAt, int number,
                           const unsigned char digest[VOLUME_DIGEST_SIZE]);
