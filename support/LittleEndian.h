// SPDX-License-Identifier: Zlib
// The little-endian integers of the formats the stub reads and the tools
// write: ZIP records, the package tail and the blocks before it, PE
// headers. One copy for the whole tree; the tools' string helpers
// (tools/lib/LittleEndian.h) build on it.
#pragma once

#include <stdint.h>

inline uint16_t GetLe16(const unsigned char* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

inline uint32_t GetLe32(const unsigned char* p)
{
    return uint32_t(GetLe16(p)) | uint32_t(GetLe16(p + 2)) << 16;
}

inline uint64_t GetLe64(const unsigned char* p)
{
    return uint64_t(GetLe32(p)) | uint64_t(GetLe32(p + 4)) << 32;
}

inline void PutLe16(unsigned char* p, uint16_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

inline void PutLe32(unsigned char* p, uint32_t value)
{
    PutLe16(p, uint16_t(value));
    PutLe16(p + 2, uint16_t(value >> 16));
}

inline void PutLe64(unsigned char* p, uint64_t value)
{
    PutLe32(p, uint32_t(value));
    PutLe32(p + 4, uint32_t(value >> 32));
}
