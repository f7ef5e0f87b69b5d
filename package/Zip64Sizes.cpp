// SPDX-License-Identifier: Zlib
#include "package/Zip64Sizes.h"

#include <stdint.h>

#include "support/LittleEndian.h"

namespace {

// Replaces placeholder sizes by walking the extra field record by record, each a 4-byte header and
// its data, up to the first with tag 1. TakeZip64Sizes turns away entries with nothing to replace
// before ParseZip64 walks.
const ZPOS64_T kPlaceholder = 0xFFFFFFFFu;
const unsigned kZip64Tag = 1;

// The sizes from the extra field's Zip64 record into info; false, and
// info unchanged, when it has none or one too short for the placeholders.
bool ParseZip64(const unsigned char* extra, unsigned long length, unz_file_info64& info)
{
    unsigned long at = 0;
    while (at + 4 <= length) {
        unsigned tag = GetLe16(extra + at);
        unsigned long size = GetLe16(extra + at + 2);
        const unsigned char* data = extra + at + 4;
        if (at + 4 + size > length)
            return false;
        if (tag == kZip64Tag) {
            // Work on copies: a record that holds the first size but is too short for the second
            // must not leave info half updated.
            ZPOS64_T uncompressed = info.uncompressed_size;
            ZPOS64_T compressed = info.compressed_size;
            unsigned long used = 0;
            ZPOS64_T* fields[] = {&uncompressed, &compressed};
            for (ZPOS64_T* field : fields) {
                // A size that is no placeholder uses up no bytes: if only the compressed size is
                // one, it is read at data + 0, not data + 8.
                if (*field != kPlaceholder)
                    continue;
                if (used + 8 > size)
                    return false;
                *field = GetLe64(data + used);
                used += 8;
            }
            info.uncompressed_size = uncompressed;
            info.compressed_size = compressed;
            return true;
        }
        at += 4 + size;
    }
    return false;
}

} // namespace

bool TakeZip64Sizes(const unsigned char* extra, unsigned long length, unz_file_info64& info)
{
    if ((info.uncompressed_size != kPlaceholder && info.compressed_size != kPlaceholder) || length == 0)
        return false;
    return ParseZip64(extra, length, info);
}
