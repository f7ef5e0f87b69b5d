// SPDX-License-Identifier: Zlib
#include "package/VolumeDigests.h"

#include <string.h>

#include "fs/FileIo.h"

// Compares a volume's computed digest with the one recorded in the file; a failed read counts as a
// mismatch.
const char VOLUME_DIGESTS_SIGNATURE[8] = {'S', 'H', 'A', '2', '5', '6', 'V', 'D'};

bool MatchesRecordedDigest(FileHandle file, int64_t digestsAt, int number,
                           const unsigned char digest[VOLUME_DIGEST_SIZE])
{
    unsigned char recorded[VOLUME_DIGEST_SIZE];
    // Volume 1 is read at digestsAt itself, volume 3 at 64 bytes past it.
    uint64_t at = uint64_t(digestsAt) + uint64_t(number - 1) * VOLUME_DIGEST_SIZE;
    return ReadExactly(file, recorded, VOLUME_DIGEST_SIZE, at) && memcmp(recorded, digest, VOLUME_DIGEST_SIZE) == 0;
}
