// SPDX-License-Identifier: Zlib
#include "ZipDirectory.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace fuzz {

namespace {

const uint64_t kPlaceholder = 0xFFFFFFFFu;
const uint64_t kCentralSignature = 0x02014b50;
const uint64_t kLocalSignature = 0x04034b50;
const uint64_t kZip64EndSignature = 0x06064b50;
const uint32_t kZip64Tag = 0x0001;
const uint32_t kUnicodePathTag = 0x7075;
const uint32_t kCentralSize = 46;
const uint32_t kLocalSize = 30;
const uint64_t kMaxBack = 0xFFFF;   // the longest archive comment
const uint32_t kNameBuffer = 4096;  // the longest name the stub reads, with its terminator
const uint32_t kSurveyExtra = 512;  // what the stub's survey reads of an extra field
const size_t kMaxRecords = 1 << 20;

uint64_t Little(const std::string& bytes, size_t at, int width)
{
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

// An extra field made of whole fields; the Zip64 ones are counted.
bool WholeFields(const std::string& extra, int& zip64Fields, uint64_t& zip64Size)
{
    zip64Fields = 0;
    zip64Size = 0;
    size_t at = 0;
    while (at < extra.size()) {
        if (extra.size() - at < 4)
            return false;
        uint32_t tag = uint32_t(Little(extra, at, 2));
        size_t size = size_t(Little(extra, at + 2, 2));
        if (size > extra.size() - at - 4)
            return false;
        if (tag == kZip64Tag) {
            ++zip64Fields;
            zip64Size = size;
        }
        at += 4 + size;
    }
    return true;
}

} // namespace

ZipDirectory::ZipDirectory(const std::string& bytes) : m_bytes(bytes)
{
    m_opens = Locate();
    if (!m_opens)
        return;
    // The walk, as the library's first-file and next-file calls make it.
    uint64_t position = m_offsetDirectory;
    for (uint64_t number = 0; m_records.size() < kMaxRecords; ++number) {
        ZipRecord record;
        if (!ReadRecord(position + m_before, record))
            return;
        m_records.push_back(record);
        if (m_entryCount != 0xFFFF && number + 1 == m_entryCount) {
            m_walkEnds = true;
            return;
        }
        position += kCentralSize + record.nameLength + record.extraLength + record.commentLength;
    }
}

bool ZipDirectory::Readable(uint64_t at, uint64_t count) const
{
    uint64_t size = m_bytes.size();
    return at <= size && count <= size - at;
}

uint64_t ZipDirectory::Get(uint64_t at, int width) const
{
    // The library reads a value byte by byte and takes a read at the end
    // of the file for a success that leaves the byte as it was: past the
    // end, a value repeats its last byte read, or is 0.
    uint64_t value = 0;
    uint64_t byte = 0;
    for (int i = 0; i < width; ++i) {
        if (at + uint64_t(i) >= at && at + uint64_t(i) < m_bytes.size())
            byte = uint8_t(m_bytes[size_t(at) + size_t(i)]);
        value |= byte << (8 * i);
    }
    return value;
}

uint64_t ZipDirectory::FindBackwards(const char* signature) const
{
    // The highest offset of the signature in the last 65,535 bytes; the
    // library takes one found at offset 0 for none.
    uint64_t size = m_bytes.size();
    uint64_t back = std::min(kMaxBack, size);
    if (back <= 4)
        return 0;
    for (uint64_t at = size - 4 + 1; at-- > size - back;)
        if (std::memcmp(m_bytes.data() + at, signature, 4) == 0)
            return at;
    return 0;
}

bool ZipDirectory::Locate()
{
    uint64_t central = 0;
    uint64_t locator = FindBackwards("PK\x06\x07");
    if (locator && Get(locator + 4, 4) == 0 && Get(locator + 16, 4) == 1) {
        uint64_t record = Get(locator + 8, 8);
        if (Get(record, 4) == kZip64EndSignature)
            central = record;
    }
    uint64_t entriesHere, entries, disk, directoryDisk, directorySize;
    if (central) {
        // The Zip64 end record: the classic one is not read then.
        disk = Get(central + 16, 4);
        directoryDisk = Get(central + 20, 4);
        entriesHere = Get(central + 24, 8);
        entries = Get(central + 32, 8);
        directorySize = Get(central + 40, 8);
        m_offsetDirectory = Get(central + 48, 8);
    } else {
        central = FindBackwards("PK\x05\x06");
        if (!central)
            return false;
        disk = Get(central + 4, 2);
        directoryDisk = Get(central + 6, 2);
        entriesHere = Get(central + 8, 2);
        entries = Get(central + 10, 2);
        directorySize = Get(central + 12, 4);
        m_offsetDirectory = Get(central + 16, 4);
    }
    if (entries != entriesHere || disk != 0 || directoryDisk != 0)
        return false;
    // The directory ends where the end record begins, less the bytes in
    // front of the archive (the sum as the library makes it, in 64 bits).
    uint64_t end = m_offsetDirectory + directorySize;
    if (central < end)
        return false;
    m_before = central - end;
    m_entryCount = entries;
    return true;
}

bool ZipDirectory::ReadRecord(uint64_t at, ZipRecord& record) const
{
    if (Get(at, 4) != kCentralSignature)
        return false;
    record.at = at;
    record.madeBy = uint32_t(Get(at + 4, 2));
    record.flag = uint32_t(Get(at + 8, 2));
    record.method = uint32_t(Get(at + 10, 2));
    record.dosTime = uint32_t(Get(at + 12, 4));
    record.crc = uint32_t(Get(at + 16, 4));
    record.compressedSize = Get(at + 20, 4);
    record.uncompressedSize = Get(at + 24, 4);
    record.nameLength = uint32_t(Get(at + 28, 2));
    record.extraLength = uint32_t(Get(at + 30, 2));
    record.commentLength = uint32_t(Get(at + 32, 2));
    record.external = uint32_t(Get(at + 38, 4));
    record.localOffset = Get(at + 42, 4);
    const bool placeholders[] = {record.uncompressedSize == kPlaceholder, record.compressedSize == kPlaceholder,
                                 record.localOffset == kPlaceholder};

    // The library's pass over the extra field: a Zip64 field is read one
    // placeholder's value after another from where it starts, and the
    // next field is looked for where those values end.
    uint64_t nameAt = at + kCentralSize;
    uint64_t extraAt = nameAt + record.nameLength;
    uint64_t cursor = extraAt;
    for (uint64_t done = 0; done < record.extraLength;) {
        uint64_t tag = Get(cursor, 2);
        uint64_t size = Get(cursor + 2, 2);
        cursor += 4;
        if (tag == kZip64Tag) {
            uint64_t* fields[] = {&record.uncompressedSize, &record.compressedSize, &record.localOffset};
            for (uint64_t* field : fields) {
                if (*field != kPlaceholder)
                    continue;
                *field = Get(cursor, 8);
                cursor += 8;
            }
        } else {
            cursor += size;
        }
        done += 4 + size;
    }

    uint64_t nameRead = std::min<uint64_t>(record.nameLength, kNameBuffer);
    if (Readable(nameAt, nameRead))
        record.name = m_bytes.substr(size_t(nameAt), size_t(nameRead));
    bool extraReads = Readable(extraAt, record.extraLength);
    if (extraReads)
        record.extra = m_bytes.substr(size_t(extraAt), record.extraLength);
    record.surveyReads = Readable(extraAt, std::min(record.extraLength, kSurveyExtra));
    record.readsWhole = record.nameLength < kNameBuffer && Readable(nameAt, record.nameLength) && extraReads;
    record.sizesKnown = record.uncompressedSize != kPlaceholder && record.compressedSize != kPlaceholder;

    int zip64Fields = 0;
    uint64_t zip64Size = 0;
    uint64_t wanted = 8 * uint64_t(placeholders[0] + placeholders[1] + placeholders[2]);
    record.plain = extraReads && WholeFields(record.extra, zip64Fields, zip64Size) &&
                   (wanted == 0 ? zip64Fields == 0 : zip64Fields == 1 && zip64Size == wanted) && record.sizesKnown;
    return true;
}

ZipLocal ZipDirectory::Local(const ZipRecord& record) const
{
    ZipLocal local;
    local.start = record.localOffset + m_before;
    if (Get(local.start, 4) != kLocalSignature)
        return local;
    uint64_t flags = Get(local.start + 6, 2);
    uint64_t method = Get(local.start + 8, 2);
    uint64_t crc = Get(local.start + 14, 4);
    uint64_t compressed = Get(local.start + 18, 4);
    uint64_t uncompressed = Get(local.start + 22, 4);
    uint64_t nameLength = Get(local.start + 26, 2);
    local.extraLength = uint32_t(Get(local.start + 28, 2));
    // A data descriptor (flag 3) holds the CRC and sizes instead; a size
    // field may hold the Zip64 placeholder.
    bool described = (flags & 8) != 0;
    local.coherent = method == record.method && (method == 0 || method == 8 || method == 12) &&
                     (described || crc == record.crc) &&
                     (compressed == kPlaceholder || described || compressed == record.compressedSize) &&
                     (uncompressed == kPlaceholder || described || uncompressed == record.uncompressedSize) &&
                     nameLength == record.nameLength;
    local.dataStart = local.start + kLocalSize + nameLength + local.extraLength;
    return local;
}

bool FindUnicodePathName(const std::string& extra, const std::string& name, std::string& unicode)
{
    size_t at = 0;
    while (extra.size() - at >= 4) {
        uint32_t tag = uint32_t(Little(extra, at, 2));
        size_t size = size_t(Little(extra, at + 2, 2));
        if (size > extra.size() - at - 4)
            return false;
        // Version 1, the CRC-32 of the name it was written for, the name.
        if (tag == kUnicodePathTag && size >= 5 && extra[at + 4] == 1) {
            uLong crc = crc32(0, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size()));
            if (Little(extra, at + 5, 4) != crc)
                return false;
            unicode = extra.substr(at + 9, size - 5);
            return true;
        }
        at += 4 + size;
    }
    return false;
}

} // namespace fuzz
