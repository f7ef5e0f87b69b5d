// ZipWriter: writes ordinary single-disk ZIP archives, entry by entry.
//
// Used by the packaging tool and, through its overrides, by tests that need
// damaged or hostile archives. Deterministic: the same entries give the
// same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pack {

enum : uint16_t { kMethodStored = 0, kMethodDeflated = 8 };

struct ZipEntry {
    std::string name;              // the stored name, byte for byte
    std::string data;              // the uncompressed content
    uint16_t method = kMethodDeflated;
    int level = 6;                 // deflate level, 0 to 9
    bool storeWhenLarger = true;   // deflate falls back to stored when it does not shrink
    uint32_t unixMode = 0100644;   // st_mode kept in the attributes; 0 for none (made on FAT)
    uint16_t flags = 0;
    uint16_t dosTime = 0;          // 0:00:00
    uint16_t dosDate = (1 << 5) | 1 | ((2020 - 1980) << 9); // 2020-01-01

    // Overrides for damaged archives: written in place of what the data
    // gives (the local header and the central directory alike).
    std::optional<uint32_t> crc;
    std::optional<uint32_t> uncompressedSize;
    std::optional<std::string> compressed; // raw bytes after the local header
    std::optional<uint16_t> storedNameLength; // size_filename as stored
};

class ZipWriter {
public:
    explicit ZipWriter(std::ostream& out) : m_out(out) {}

    // Writes the entry's local header and data; throws std::runtime_error
    // when the archive would pass the 32-bit limits.
    void Add(const ZipEntry& entry);

    // Writes the central directory and the end record.
    void Finish();

    uint64_t BytesWritten() const { return m_offset; }

private:
    struct Record {
        std::string name;
        uint16_t flags, method, time, date, nameLength;
        uint32_t crc, compressedSize, uncompressedSize, offset, externalAttributes;
        uint16_t madeBy;
    };
    void Write(const std::string& bytes);

    std::ostream& m_out;
    uint64_t m_offset = 0;
    std::vector<Record> m_records;
};

// Deflates data at level as a raw deflate stream (no zlib header).
std::string Deflate(const std::string& data, int level);

// The whole archive of entries, in memory.
std::string BuildZip(const std::vector<ZipEntry>& entries);

} // namespace pack
