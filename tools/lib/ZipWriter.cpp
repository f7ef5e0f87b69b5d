#include "ZipWriter.h"

#include <sstream>
#include <stdexcept>
#include <zlib.h>

namespace pack {
namespace {

void Put16(std::string& out, uint32_t value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

const uint32_t kLocalSignature = 0x04034b50;
const uint32_t kCentralSignature = 0x02014b50;
const uint32_t kEndSignature = 0x06054b50;
const uint16_t kVersionNeeded = 20;
const uint16_t kMadeByUnix = (3 << 8) | 20;
const uint16_t kMadeByFat = 20;

} // namespace

std::string Deflate(const std::string& data, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate cannot start");
    std::string out;
    out.resize(deflateBound(&stream, uLong(data.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = uInt(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

void ZipWriter::Write(const std::string& bytes)
{
    m_out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!m_out)
        throw std::runtime_error("write failed");
    m_offset += bytes.size();
}

void ZipWriter::Add(const ZipEntry& entry)
{
    if (entry.data.size() > 0xFFFFFFFFu || m_offset > 0xFFFFFFFFu || entry.name.size() > 0xFFFF ||
        m_records.size() >= 0xFFFF)
        throw std::runtime_error("archive too large for the ZIP format without extensions");

    uint16_t method = entry.method;
    std::string payload;
    if (entry.compressed) {
        payload = *entry.compressed;
    } else if (method == kMethodDeflated) {
        payload = Deflate(entry.data, entry.level);
        if (entry.storeWhenLarger && payload.size() >= entry.data.size()) {
            method = kMethodStored;
            payload = entry.data;
        }
    } else {
        payload = entry.data;
    }

    Record record;
    record.name = entry.name;
    record.nameLength = entry.storedNameLength ? *entry.storedNameLength : uint16_t(entry.name.size());
    record.flags = entry.flags;
    record.method = method;
    record.time = entry.dosTime;
    record.date = entry.dosDate;
    record.crc = entry.crc ? *entry.crc
                           : uint32_t(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), uInt(entry.data.size())));
    record.compressedSize = uint32_t(payload.size());
    record.uncompressedSize = entry.uncompressedSize ? *entry.uncompressedSize : uint32_t(entry.data.size());
    record.offset = uint32_t(m_offset);
    record.madeBy = entry.unixMode ? kMadeByUnix : kMadeByFat;
    record.externalAttributes = entry.unixMode << 16;

    std::string header;
    Put32(header, kLocalSignature);
    Put16(header, kVersionNeeded);
    Put16(header, record.flags);
    Put16(header, record.method);
    Put16(header, record.time);
    Put16(header, record.date);
    Put32(header, record.crc);
    Put32(header, record.compressedSize);
    Put32(header, record.uncompressedSize);
    Put16(header, record.nameLength);
    Put16(header, 0);
    header += entry.name;
    Write(header);
    Write(payload);
    m_records.push_back(record);
}

void ZipWriter::Finish()
{
    uint64_t start = m_offset;
    for (const Record& record : m_records) {
        std::string central;
        Put32(central, kCentralSignature);
        Put16(central, record.madeBy);
        Put16(central, kVersionNeeded);
        Put16(central, record.flags);
        Put16(central, record.method);
        Put16(central, record.time);
        Put16(central, record.date);
        Put32(central, record.crc);
        Put32(central, record.compressedSize);
        Put32(central, record.uncompressedSize);
        Put16(central, record.nameLength);
        Put16(central, 0); // extra field
        Put16(central, 0); // comment
        Put16(central, 0); // disk number
        Put16(central, 0); // internal attributes
        Put32(central, record.externalAttributes);
        Put32(central, record.offset);
        central += record.name;
        Write(central);
    }
    uint64_t size = m_offset - start;
    if (m_offset > 0xFFFFFFFFu)
        throw std::runtime_error("archive too large for the ZIP format without extensions");
    std::string end;
    Put32(end, kEndSignature);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, uint16_t(m_records.size()));
    Put16(end, uint16_t(m_records.size()));
    Put32(end, uint32_t(size));
    Put32(end, uint32_t(start));
    Put16(end, 0);
    Write(end);
}

std::string BuildZip(const std::vector<ZipEntry>& entries)
{
    std::ostringstream out;
    ZipWriter writer(out);
    for (const ZipEntry& entry : entries)
        writer.Add(entry);
    writer.Finish();
    return out.str();
}

} // namespace pack
