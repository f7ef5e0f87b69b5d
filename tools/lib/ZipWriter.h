// SPDX-License-Identifier: Zlib
// ZipWriter: writes ordinary single-disk ZIP archives, entry by entry.
//
// Used by the packaging tool and, through its overrides, by tests that need
// damaged or hostile archives. Deterministic: the same entries give the
// same bytes. An archive is written in the classic form wherever its
// 16- and 32-bit fields hold it; a field that cannot gets the ZIP64
// record for it (the entry's extra field for sizes of 4 GiB or more and
// for offsets at or past 4 GiB, the ZIP64 end records for 65,535 entries
// or more and for a central directory that reaches past 4 GiB).
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pack {

enum : uint16_t { kMethodStored = 0, kMethodDeflated = 8 };

// General-purpose flag bit 11: the entry's name is UTF-8.
enum : uint16_t { kFlagUtf8 = 0x800 };

// True when name holds a byte beyond ASCII.
bool IsBeyondAscii(const std::string& name);

// The most entries an archive without ZIP64 end records holds: an end
// record count of 0xFFFF tells readers to look for the ZIP64 record.
const size_t kClassicMaxEntries = 0xFFFE;

// The deflate levels: 0 stores, 1 to 9 are zlib's, 10 to 12 libdeflate's
// stronger encoder (for the same inflater).
const int kMaxLevel = 12;
const int kFirstLibdeflateLevel = 10;

struct ZipEntry {
    std::string name;              // the stored name, byte for byte
    std::string data;              // the uncompressed content
    uint16_t method = kMethodDeflated;
    int level = 6;                 // deflate level, 0 to kMaxLevel
    bool storeWhenLarger = true;   // deflate falls back to stored when it does not shrink
    uint32_t unixMode = 0100644;   // st_mode kept in the attributes; 0 for none (made on FAT)
    uint16_t flags = 0;
    bool markUtf8 = true;          // a name beyond ASCII gets flag bit 11: its bytes are UTF-8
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
    // for a name longer than 65,535 bytes.
    void Add(const ZipEntry& entry);

    // Writes an entry whose content, size bytes, is read from in instead
    // of entry.data, without holding it in memory: it is deflated in
    // chunks into a spool (memory first, then an anonymous temporary
    // file). When the entry ends up stored the stream is read again from
    // where it started and must give the same bytes. The damage overrides
    // of entry are not used. progress, when set, gets the bytes read.
    void AddStream(const ZipEntry& entry, std::istream& in, uint64_t size,
                   const std::function<void(uint64_t read)>& progress = nullptr);

    // Writes the central directory and the end record (with the ZIP64 end
    // record and its locator before it when the classic one cannot hold
    // the count, the directory's size or its offset).
    void Finish();

    uint64_t BytesWritten() const { return m_offset; }

private:
    struct Record {
        std::string name;
        uint16_t flags, method, time, date, nameLength;
        uint32_t crc, externalAttributes;
        uint64_t compressedSize, uncompressedSize, offset;
        bool zip64Sizes;  // both sizes in the ZIP64 extra field, local header included
        bool zip64Offset; // the offset in the central record's ZIP64 extra field
        uint16_t madeBy;
    };
    Record MakeRecord(const ZipEntry& entry, uint16_t method, uint32_t crc, uint64_t compressedSize,
                      uint64_t uncompressedSize) const;
    void WriteLocalHeader(const Record& record);
    static void PutEntryFields(std::string& out, const Record& record);
    void WriteEnd(uint64_t directoryStart, uint64_t directorySize);
    void Write(const std::string& bytes);
    void Write(const char* bytes, size_t count);

    std::ostream& m_out;
    uint64_t m_offset = 0;
    std::vector<Record> m_records;
};

// Deflates data at level (0 to kMaxLevel) as a raw deflate stream (no zlib
// header), the bytes that ZipWriter writes for it.
std::string Deflate(const std::string& data, int level);

// Turns stream, a complete raw deflate stream whose bits after its end are
// zero (as libdeflate ends it), into the first part of a longer one: its
// last block no longer final, and an empty stored block after it that ends
// on a byte boundary. The stronger levels join their pieces so.
void MakeContinuable(std::string& stream);

// The whole archive of entries, in memory.
std::string BuildZip(const std::vector<ZipEntry>& entries);

} // namespace pack
