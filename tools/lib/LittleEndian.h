// SPDX-License-Identifier: Zlib
// LittleEndian: the 16-, 32- and 64-bit little-endian integers of the
// formats the tools write (ZIP, the package tail and the blocks before it,
// PE resources, ICO files), kept in std::string buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pack {

inline void Append16(std::string& out, uint16_t value)
{
    out += char(value & 0xFF);
    out += char(value >> 8);
}

inline void Append32(std::string& out, uint32_t value)
{
    Append16(out, uint16_t(value & 0xFFFF));
    Append16(out, uint16_t(value >> 16));
}

inline void Append64(std::string& out, uint64_t value)
{
    Append32(out, uint32_t(value & 0xFFFFFFFFu));
    Append32(out, uint32_t(value >> 32));
}

// Overwrites the integer at offset at, which out already holds.
inline void Store16(std::string& out, size_t at, uint16_t value)
{
    out[at] = char(value & 0xFF);
    out[at + 1] = char(value >> 8);
}

inline void Store32(std::string& out, size_t at, uint32_t value)
{
    Store16(out, at, uint16_t(value & 0xFFFF));
    Store16(out, at + 2, uint16_t(value >> 16));
}

// The integer at offset at, which the caller has checked lies inside s.
inline uint16_t Read16(const std::string& s, size_t at)
{
    return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

inline uint32_t Read32(const std::string& s, size_t at)
{
    return uint32_t(Read16(s, at)) | uint32_t(Read16(s, at + 2)) << 16;
}

inline uint64_t Read64(const std::string& s, size_t at)
{
    return uint64_t(Read32(s, at)) | uint64_t(Read32(s, at + 4)) << 32;
}

} // namespace pack
