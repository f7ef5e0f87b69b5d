#include "package/Zip64Sizes.h"

#include <new>
#include <stdint.h>

namespace {

const ZPOS64_T kPlaceholder = 0xFFFFFFFFu;
const unsigned kZip64Tag = 1;

unsigned ReadLe16(const unsigned char* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

ZPOS64_T ReadLe64(const unsigned char* p)
{
    ZPOS64_T value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// The sizes from the extra field's Zip64 record into info; false, and
// info unchanged, when it has none or one too short for the placeholders.
bool ParseZip64(const unsigned char* extra, unsigned long length, unz_file_info64& info)
{
    unsigned long at = 0;
    while (at + 4 <= length) {
        unsigned tag = ReadLe16(extra + at);
        unsigned long size = ReadLe16(extra + at + 2);
        const unsigned char* data = extra + at + 4;
        if (at + 4 + size > length)
            return false;
        if (tag == kZip64Tag) {
            ZPOS64_T uncompressed = info.uncompressed_size;
            ZPOS64_T compressed = info.compressed_size;
            unsigned long used = 0;
            ZPOS64_T* fields[] = {&uncompressed, &compressed};
            for (ZPOS64_T* field : fields) {
                if (*field != kPlaceholder)
                    continue;
                if (used + 8 > size)
                    return false;
                *field = ReadLe64(data + used);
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

bool TakeZip64Sizes(unzFile zip, unz_file_info64& info)
{
    unsigned long length = info.size_file_extra;
    if ((info.uncompressed_size != kPlaceholder && info.compressed_size != kPlaceholder) || length == 0)
        return false;
    unsigned char* extra = new (std::nothrow) unsigned char[length];
    if (!extra)
        return false;
    bool taken = unzGetCurrentFileInfo64(zip, nullptr, nullptr, 0, extra, length, nullptr, 0) == UNZ_OK &&
                 ParseZip64(extra, length, info);
    delete[] extra;
    return taken;
}
