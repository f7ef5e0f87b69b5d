// The volume digests: the SHA-256 digest of every continuation volume,
// recorded in the first volume in a block immediately before the tail.
//
// Block layout, 32-bit little-endian integers, offsets from the block start:
//   0      32c   the digests of volumes 1 ... c, in order
//   32c    4     c, the number of digests
//   32c+4  8     the signature "SHA256VD"
//   32c+12 4     the block length L = 32c + 16 (the block's last 4 bytes)
// A first volume without the signature just before its tail has no block.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "package/Sha256.h"

extern const char VOLUME_DIGESTS_SIGNATURE[8];

enum {
    VOLUME_DIGEST_SIZE = SHA256_DIGEST_SIZE,
    VOLUME_DIGESTS_FIXED = 16 // the count, the signature and the length
};

enum DigestBlockResult {
    DIGESTS_NONE,   // no block before the tail
    DIGESTS_FOUND,  // a block that holds together
    DIGESTS_BROKEN  // the signature, with sizes that cannot be
};

// Looks for the block that ends at tailStart in the first volume; when it
// is found, count is the number of digests and digestsAt the offset of the
// first one.
DigestBlockResult ReadDigestBlock(FILE* stream, int32_t tailStart, int32_t& count, int32_t& digestsAt);

// Whether digest equals the one recorded at digestsAt for volume number
// (from 1). The stream's position is not kept.
bool MatchesRecordedDigest(FILE* stream, int32_t digestsAt, int number,
                           const unsigned char digest[VOLUME_DIGEST_SIZE]);
