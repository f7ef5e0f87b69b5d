// SPDX-License-Identifier: Zlib
#include "Zip64Writer.h"

#include <stdexcept>
#include <zlib.h>

#include "LittleEndian.h"
#include "ZipWriter.h"

namespace {

// Sends each entry's local header and data to the stream at once and gathers its central record in
// memory, so that the directory can follow the last entry. Output passes through Write, which
// alone advances m_offset; the positions stored in the records come from that counter and so count
// from the first byte written here. Finish belongs once, after the last Add.
const uint16_t kMadeByUnix = (3 << 8) | 45;
const uint16_t kVersionNeeded = 20;
const uint16_t kVersionNeededZip64 = 45;
const uint16_t kDosTime = 0;
// Day in bits 0-4, month from bit 5, years since 1980 from bit 9: 1 + 32 + 40 * 512 = 20513. Being
// fixed, it keeps the clock out of the bytes.
const uint16_t kDosDate = (1 << 5) | 1 | ((2020 - 1980) << 9); // 2020-01-01

void Put64(std::string& out, uint64_t value)
{
    pack::Append32(out, uint32_t(value & 0xFFFFFFFFu));
    pack::Append32(out, uint32_t(value >> 32));
}

} // namespace

void CZip64Writer::Add(const std::string& name, const std::string& data, uint32_t mode)
{
    std::string payload = pack::Deflate(data, 6);
    uint16_t method = pack::kMethodDeflated;
    // Equal size counts as no gain, so an empty entry is stored.
    if (payload.size() >= data.size()) {
        payload = data;
        method = pack::kMethodStored;
    }
    if (m_offset + payload.size() > 0xFFFFFFFFu || name.size() > 0xFFFF)
        throw std::runtime_error(name + ": the benchmark's archive must stay below 4 GiB");
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));

    // The fields that the local header and the central record share.
    std::string fields;
    pack::Append16(fields, kVersionNeeded);
    pack::Append16(fields, 0); // flags: names are ASCII
    pack::Append16(fields, method);
    pack::Append16(fields, kDosTime);
    pack::Append16(fields, kDosDate);
    pack::Append32(fields, crc);
    pack::Append32(fields, uint32_t(payload.size()));
    pack::Append32(fields, uint32_t(data.size()));
    pack::Append16(fields, uint16_t(name.size()));

    pack::Append32(m_central, 0x02014b50);
    pack::Append16(m_central, kMadeByUnix);
    m_central += fields;
    pack::Append16(m_central, 0); // extra field
    pack::Append16(m_central, 0); // comment
    pack::Append16(m_central, 0); // disk number
    pack::Append16(m_central, 0); // internal attributes
    // Readers take the upper half as the Unix mode because the made-by field names Unix: 0100644
    // is 0x81A4, giving 0x81A40000.
    pack::Append32(m_central, mode << 16);
    // Must be taken before the Write calls below move m_offset past this entry's local header.
    pack::Append32(m_central, uint32_t(m_offset));
    m_central += name;
    ++m_count;

    std::string local;
    pack::Append32(local, 0x04034b50);
    local += fields;
    pack::Append16(local, 0); // extra field
    local += name;
    Write(local);
    Write(payload);
}

void CZip64Writer::Finish()
{
    const uint64_t start = m_offset;
    Write(m_central);
    const uint64_t size = m_offset - start;
    const uint64_t record = m_offset;
    // The directory lies wholly before this offset, so its start and size fit the classic record's
    // 32-bit fields too.
    if (record > 0xFFFFFFFFu)
        throw std::runtime_error("the benchmark's archive must stay below 4 GiB");

    std::string end;
    pack::Append32(end, 0x06064b50); // the ZIP64 end record
    // Two 2-byte fields, two 4-byte and four 8-byte ones: 4 + 8 + 32 = 44.
    Put64(end, 44);                  // its size after this field
    pack::Append16(end, kMadeByUnix);
    pack::Append16(end, kVersionNeededZip64);
    pack::Append32(end, 0); // this disk
    pack::Append32(end, 0); // the disk of the central directory
    Put64(end, m_count);
    Put64(end, m_count);
    Put64(end, size);
    Put64(end, start);

    pack::Append32(end, 0x07064b50); // its locator
    pack::Append32(end, 0);
    Put64(end, record);
    pack::Append32(end, 1); // disks

    pack::Append32(end, 0x06054b50); // the classic end record
    pack::Append16(end, 0);
    pack::Append16(end, 0);
    pack::Append16(end, 0xFFFF);
    pack::Append16(end, 0xFFFF);
    pack::Append32(end, uint32_t(size));
    pack::Append32(end, uint32_t(start));
    pack::Append16(end, 0);
    Write(end);
}

void CZip64Writer::Write(const std::string& bytes)
{
    m_out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!m_out)
        throw std::runtime_error("cannot write the archive");
    m_offset += bytes.size();
}
