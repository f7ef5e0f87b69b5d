#include "ZipWriter.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>
#include <zlib.h>

#include "LittleEndian.h"

namespace pack {
namespace {

const uint32_t kLocalSignature = 0x04034b50;
const uint32_t kCentralSignature = 0x02014b50;
const uint32_t kEndSignature = 0x06054b50;
const uint16_t kVersionNeeded = 20;
const uint16_t kMadeByUnix = (3 << 8) | 20;
const uint16_t kMadeByFat = 20;

const size_t kChunkSize = 1 << 20;
const size_t kSpoolMemory = 64u << 20;

// The 32-bit fields of an entry without extensions must hold its sizes
// and offset, and the end record its count.
void CheckRoom(const ZipEntry& entry, uint64_t size, uint64_t offset, size_t records)
{
    if (records >= kMaxEntries)
        throw std::runtime_error("more than " + std::to_string(kMaxEntries) +
                                 " entries: the ZIP format without extensions holds no more");
    if (size > 0xFFFFFFFFu || offset > 0xFFFFFFFFu || entry.name.size() > 0xFFFF)
        throw std::runtime_error(entry.name + ": archive too large for the ZIP format without extensions");
}

// The compressed bytes of one entry: in memory up to kSpoolMemory, beyond
// that in an anonymous temporary file that vanishes when it is closed.
class Spool {
public:
    Spool() = default;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool()
    {
        if (m_file)
            std::fclose(m_file);
    }

    void Write(const char* data, size_t count)
    {
        if (!m_file && m_memory.size() + count > kSpoolMemory) {
            m_file = std::tmpfile();
            if (!m_file)
                throw std::runtime_error("cannot create a temporary file for compressed data");
            Put(m_memory.data(), m_memory.size());
            std::string().swap(m_memory);
        }
        if (m_file)
            Put(data, count);
        else
            m_memory.append(data, count);
        m_size += count;
    }

    uint64_t Size() const { return m_size; }

    void CopyTo(const std::function<void(const char*, size_t)>& sink)
    {
        if (!m_file) {
            sink(m_memory.data(), m_memory.size());
            return;
        }
        std::rewind(m_file);
        std::vector<char> buffer(kChunkSize);
        for (uint64_t left = m_size; left > 0;) {
            size_t chunk = size_t(std::min<uint64_t>(left, buffer.size()));
            if (std::fread(buffer.data(), 1, chunk, m_file) != chunk)
                throw std::runtime_error("cannot read back the temporary file of compressed data");
            sink(buffer.data(), chunk);
            left -= chunk;
        }
    }

private:
    void Put(const char* data, size_t count)
    {
        if (count > 0 && std::fwrite(data, 1, count, m_file) != count)
            throw std::runtime_error("cannot write the temporary file of compressed data");
    }

    std::string m_memory;
    std::FILE* m_file = nullptr;
    uint64_t m_size = 0;
};

// A raw deflate stream (no zlib header), fed chunk by chunk.
class DeflateStream {
public:
    explicit DeflateStream(int level)
    {
        if (deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflate cannot start");
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    ~DeflateStream() { deflateEnd(&m_stream); }

    void Add(const char* data, size_t count, bool last, Spool& out)
    {
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_stream.avail_in = uInt(count);
        int result;
        do {
            m_stream.next_out = reinterpret_cast<Bytef*>(m_output);
            m_stream.avail_out = sizeof(m_output);
            result = deflate(&m_stream, last ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR)
                throw std::runtime_error("deflate failed");
            out.Write(m_output, sizeof(m_output) - m_stream.avail_out);
        } while (m_stream.avail_out == 0);
        if (last && result != Z_STREAM_END)
            throw std::runtime_error("deflate failed");
    }

private:
    z_stream m_stream{};
    char m_output[64 * 1024];
};

} // namespace

bool IsBeyondAscii(const std::string& name)
{
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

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
    Write(bytes.data(), bytes.size());
}

void ZipWriter::Write(const char* bytes, size_t count)
{
    m_out.write(bytes, std::streamsize(count));
    if (!m_out)
        throw std::runtime_error("write failed");
    m_offset += count;
}

ZipWriter::Record ZipWriter::MakeRecord(const ZipEntry& entry, uint16_t method, uint32_t crc,
                                        uint32_t compressedSize, uint32_t uncompressedSize) const
{
    Record record;
    record.name = entry.name;
    record.nameLength = entry.storedNameLength ? *entry.storedNameLength : uint16_t(entry.name.size());
    record.flags = entry.flags;
    if (entry.markUtf8 && IsBeyondAscii(entry.name))
        record.flags |= kFlagUtf8;
    record.method = method;
    record.time = entry.dosTime;
    record.date = entry.dosDate;
    record.crc = crc;
    record.compressedSize = compressedSize;
    record.uncompressedSize = uncompressedSize;
    record.offset = uint32_t(m_offset);
    record.madeBy = entry.unixMode ? kMadeByUnix : kMadeByFat;
    record.externalAttributes = entry.unixMode << 16;
    return record;
}

// The fields that the local header and the central directory record share,
// from the version needed to the name length.
void ZipWriter::PutEntryFields(std::string& out, const Record& record)
{
    Append16(out, kVersionNeeded);
    Append16(out, record.flags);
    Append16(out, record.method);
    Append16(out, record.time);
    Append16(out, record.date);
    Append32(out, record.crc);
    Append32(out, record.compressedSize);
    Append32(out, record.uncompressedSize);
    Append16(out, record.nameLength);
}

void ZipWriter::WriteLocalHeader(const Record& record)
{
    std::string header;
    Append32(header, kLocalSignature);
    PutEntryFields(header, record);
    Append16(header, 0); // extra field
    header += record.name;
    Write(header);
}

void ZipWriter::Add(const ZipEntry& entry)
{
    CheckRoom(entry, entry.data.size(), m_offset, m_records.size());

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

    uint32_t crc = entry.crc ? *entry.crc
                             : uint32_t(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), uInt(entry.data.size())));
    Record record = MakeRecord(entry, method, crc, uint32_t(payload.size()),
                               entry.uncompressedSize ? *entry.uncompressedSize : uint32_t(entry.data.size()));
    WriteLocalHeader(record);
    Write(payload);
    m_records.push_back(record);
}

void ZipWriter::AddStream(const ZipEntry& entry, std::istream& in, uint64_t size,
                          const std::function<void(uint64_t)>& progress)
{
    CheckRoom(entry, size, m_offset, m_records.size());
    if (entry.method != kMethodStored && entry.method != kMethodDeflated)
        throw std::runtime_error(entry.name + ": only stored and deflated entries can be streamed");

    const std::streampos start = in.tellg();
    std::vector<char> buffer(kChunkSize);
    // Reads the whole content once, chunk by chunk, checking that it is
    // exactly size bytes long. Progress is that of the first reading.
    bool first = true;
    auto readAll = [&](const std::function<void(const char*, size_t, bool)>& sink) {
        uint32_t crc = uint32_t(crc32(0, nullptr, 0));
        uint64_t read = 0;
        uint64_t left = size;
        do {
            size_t chunk = size_t(std::min<uint64_t>(left, buffer.size()));
            in.read(buffer.data(), std::streamsize(chunk));
            if (size_t(in.gcount()) != chunk)
                throw std::runtime_error(entry.name + ": shorter than its size; changed while being packed?");
            left -= chunk;
            crc = uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), uInt(chunk)));
            sink(buffer.data(), chunk, left == 0);
            read += chunk;
            if (progress && first)
                progress(read);
        } while (left > 0);
        first = false;
        if (in.peek() != std::char_traits<char>::eof())
            throw std::runtime_error(entry.name + ": longer than its size; changed while being packed?");
        return crc;
    };

    uint16_t method = entry.method;
    Spool spool;
    uint32_t crc;
    if (method == kMethodDeflated) {
        DeflateStream deflater(entry.level);
        crc = readAll([&](const char* data, size_t count, bool last) { deflater.Add(data, count, last, spool); });
        if (entry.storeWhenLarger && spool.Size() >= size)
            method = kMethodStored;
    } else {
        crc = readAll([](const char*, size_t, bool) {});
    }

    if (method == kMethodStored) {
        // The header needs the CRC before the data: read the content again.
        in.clear();
        in.seekg(start);
        if (!in)
            throw std::runtime_error(entry.name + ": cannot read it a second time");
        Record record = MakeRecord(entry, method, crc, uint32_t(size), uint32_t(size));
        WriteLocalHeader(record);
        uint32_t again = readAll([&](const char* data, size_t count, bool) { Write(data, count); });
        if (again != crc)
            throw std::runtime_error(entry.name + ": changed while being packed");
        m_records.push_back(record);
        return;
    }
    if (spool.Size() > 0xFFFFFFFFu)
        throw std::runtime_error(entry.name + ": archive too large for the ZIP format without extensions");
    Record record = MakeRecord(entry, method, crc, uint32_t(spool.Size()), uint32_t(size));
    WriteLocalHeader(record);
    spool.CopyTo([&](const char* data, size_t count) { Write(data, count); });
    m_records.push_back(record);
}

void ZipWriter::Finish()
{
    uint64_t start = m_offset;
    for (const Record& record : m_records) {
        std::string central;
        Append32(central, kCentralSignature);
        Append16(central, record.madeBy);
        PutEntryFields(central, record);
        Append16(central, 0); // extra field
        Append16(central, 0); // comment
        Append16(central, 0); // disk number
        Append16(central, 0); // internal attributes
        Append32(central, record.externalAttributes);
        Append32(central, record.offset);
        central += record.name;
        Write(central);
    }
    uint64_t size = m_offset - start;
    if (m_offset > 0xFFFFFFFFu)
        throw std::runtime_error("archive too large for the ZIP format without extensions");
    std::string end;
    Append32(end, kEndSignature);
    Append16(end, 0);
    Append16(end, 0);
    Append16(end, uint16_t(m_records.size()));
    Append16(end, uint16_t(m_records.size()));
    Append32(end, uint32_t(size));
    Append32(end, uint32_t(start));
    Append16(end, 0);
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
