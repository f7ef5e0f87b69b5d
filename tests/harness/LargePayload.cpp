// SPDX-License-Identifier: Zlib
#include "harness/LargePayload.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>
#include <zlib.h>

#include "harness/TestFiles.h"

namespace sfxtest {
namespace {

// A multiple of 8, so that CNoise::Fill uses up whole generator steps on a buffer of this size,
// and small enough for the uInt count that crc32 takes.
const size_t kChunk = 1 << 20;

// xorshift64*: 8 bytes a step, the same sequence for the same seed.
class CNoise {
public:
    // The multiplication spreads small seeds over all 64 bits. The "| 1" keeps the state from
    // being 0, which the shifts and xors would never leave; seed 0 starts at 1.
    explicit CNoise(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull | 1) {}
    void Fill(std::vector<unsigned char>& buffer)
    {
        for (size_t at = 0; at < buffer.size(); at += 8) {
            m_state ^= m_state >> 12;
            m_state ^= m_state << 25;
            m_state ^= m_state >> 27;
            uint64_t value = m_state * 0x2545F4914F6CDD1Dull;
            // Taken by shifts, lowest byte first, so the bytes do not depend on the machine's byte
            // order. The second condition stops within a step when the buffer's size is not a
            // multiple of 8.
            for (size_t i = 0; i < 8 && at + i < buffer.size(); ++i)
                buffer[at + i] = static_cast<unsigned char>(value >> (8 * i));
        }
    }

private:
    uint64_t m_state;
};

uint32_t Update(uint32_t crc, const std::vector<unsigned char>& buffer, size_t count)
{
    return uint32_t(crc32(crc, buffer.data(), uInt(count)));
}

} // namespace

Tree WriteLargePayload(const std::string& folder, const LargePayloadShape& shape)
{
    Tree written;
    MakeFolder(folder);
    if (shape.noiseBytes > 0)
        MakeFolder(folder + "/noise");
    // One generator serves all the parts, so each file goes on where the last one stopped and no
    // two parts start alike.
    CNoise noise(shape.seed);
    std::vector<unsigned char> buffer(kChunk);
    uint64_t left = shape.noiseBytes;
    // noiseFileBytes must be above 0, or left would never shrink. With 5 bytes in all and 2 a
    // file, the parts get 2, 2 and 1.
    for (int part = 0; left > 0; ++part) {
        char name[32];
        std::snprintf(name, sizeof(name), "noise/part-%03d.bin", part);
        std::string path = folder + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            throw std::runtime_error(path + ": cannot create");
        uint64_t size = std::min(left, shape.noiseFileBytes);
        uint32_t crc = uint32_t(crc32(0, nullptr, 0));
        bool ok = true;
        for (uint64_t done = 0; done < size && ok;) {
            size_t count = size_t(std::min<uint64_t>(size - done, kChunk));
            // The whole buffer is filled even when only count bytes are used; the rest of the
            // noise is dropped. The CRC and the write take the same count bytes.
            noise.Fill(buffer);
            crc = Update(crc, buffer, count);
            ok = std::fwrite(buffer.data(), 1, count, file) == count;
            done += count;
        }
        // fclose stands first so that the file is closed even after a failed write. Its own result
        // counts too: buffered data may fail to reach the disk only here.
        ok = std::fclose(file) == 0 && ok;
        if (!ok)
            throw std::runtime_error(path + ": cannot write");
        TreeItem item;
        item.size = size;
        item.crc = crc;
        written[name] = item;
        left -= size;
    }
    if (shape.zeroBytes > 0) {
        std::string path = folder + "/zeros.bin";
        // resize_file needs a file that exists, hence the empty one.
        WriteFile(path, "");
        std::error_code error;
        std::filesystem::resize_file(path, shape.zeroBytes, error);
        if (error)
            throw std::runtime_error(path + ": cannot extend: " + error.message());
        // The CRC is worked out from a buffer of zeros in memory; the file, which reads as zeros
        // where it was extended, is not read back.
        std::vector<unsigned char> zeros(kChunk, 0);
        uint32_t crc = uint32_t(crc32(0, nullptr, 0));
        for (uint64_t done = 0; done < shape.zeroBytes;) {
            size_t count = size_t(std::min<uint64_t>(shape.zeroBytes - done, kChunk));
            crc = Update(crc, zeros, count);
            done += count;
        }
        TreeItem item;
        item.size = shape.zeroBytes;
        item.crc = crc;
        written["zeros.bin"] = item;
    }
    return written;
}

uint64_t FreeBytes(const std::string& path)
{
    std::error_code error;
    std::filesystem::space_info space = std::filesystem::space(path, error);
    // available is what an ordinary process may use, which can be less than all the free space.
    return error ? 0 : uint64_t(space.available);
}

} // namespace sfxtest
