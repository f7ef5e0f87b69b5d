#include "package/VolumeDigests.h"

#include <string.h>

#include "fs/FileIo.h"

const char VOLUME_DIGESTS_SIGNATURE[8] = {'S', 'H', 'A', '2', '5', '6', 'V', 'D'};

DigestBlockResult ReadDigestBlock(FILE* stream, int32_t tailStart, int32_t& count, int32_t& digestsAt)
{
    char signature[8];
    int32_t length = 0;
    if (tailStart < VOLUME_DIGESTS_FIXED || fseek(stream, tailStart - VOLUME_DIGESTS_FIXED, SEEK_SET) != 0 ||
        !ReadInt32(stream, count) || fread(signature, 1, 8, stream) != 8 ||
        memcmp(signature, VOLUME_DIGESTS_SIGNATURE, 8) != 0)
        return DIGESTS_NONE;
    if (!ReadInt32(stream, length) || count < 0 || count > (INT32_MAX - VOLUME_DIGESTS_FIXED) / VOLUME_DIGEST_SIZE ||
        length != VOLUME_DIGESTS_FIXED + VOLUME_DIGEST_SIZE * count || length > tailStart)
        return DIGESTS_BROKEN;
    digestsAt = tailStart - length;
    return DIGESTS_FOUND;
}

bool MatchesRecordedDigest(FILE* stream, int32_t digestsAt, int number, const unsigned char digest[VOLUME_DIGEST_SIZE])
{
    unsigned char recorded[VOLUME_DIGEST_SIZE];
    long at = long(digestsAt) + long(number - 1) * VOLUME_DIGEST_SIZE;
    return fseek(stream, at, SEEK_SET) == 0 && fread(recorded, 1, VOLUME_DIGEST_SIZE, stream) == VOLUME_DIGEST_SIZE &&
           memcmp(recorded, digest, VOLUME_DIGEST_SIZE) == 0;
}
