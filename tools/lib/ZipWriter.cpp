// SPDX-License-Identifier: Zlib
#include "ZipWriter.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>
#include <libdeflate.h>
#include <zlib.h>

#include "LittleEndian.h"

namespace pack {
namespace {

const uint32_t kLocalSignature = 0x04034b50;
const uint32_t kCentralSignature = 0x02014b50;
const uint32_t kEndSignature = 0x06054b50;
const uint32_t kZip64EndSignature = 0x06064b50;
const uint32_t kZip64LocatorSignature = 0x07064b50;
const uint16_t kZip64Tag = 0x0001;
const uint16_t kVersionNeeded = 20;
const uint16_t kVersionZip64 = 45;
const uint16_t kMadeByUnix = 3 << 8;
// What a 32-bit or 16-bit field holds when the ZIP64 record has the value;
// a value that equals it needs the record too.
const uint32_t kNo32 = 0xFFFFFFFFu;
const uint16_t kNo16 = 0xFFFF;

const size_t kChunkSize = 1 << 20;
// Compressed data is kept in memory up to this, beyond it in a file.
const size_t kSpoolMemory = 4u << 20;
// libdeflate compresses whole buffers: its levels take the content in
// pieces of this size, each a run of deflate blocks of its own.
const size_t kLibdeflatePiece = 4u << 20;

void CheckName(const ZipEntry& entry)
{
    if (entry.name.size() > 0xFFFF)
        throw std::runtime_error(entry.name.substr(0, 64) + "...: a name of more than 65535 bytes");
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

using Sink = std::function<void(const char*, size_t)>;

// A raw deflate stream (no zlib header), fed chunk by chunk: zlib's for
// the levels up to 9 (0: stored blocks); libdeflate's for the others, in
// pieces of kLibdeflatePiece bytes joined into one stream.
class DeflateStream {
public:
    explicit DeflateStream(int level)
    {
        if (level < 0 || level > kMaxLevel)
            throw std::runtime_error("deflate level " + std::to_string(level) + " is not 0 to " +
                                     std::to_string(kMaxLevel));
        if (level >= kFirstLibdeflateLevel) {
            m_compressor = libdeflate_alloc_compressor(level);
            if (!m_compressor)
                throw std::runtime_error("libdeflate cannot start");
            m_piece.reserve(kLibdeflatePiece);
            m_output.resize(libdeflate_deflate_compress_bound(m_compressor, kLibdeflatePiece));
        } else {
            if (deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                throw std::runtime_error("deflate cannot start");
            m_output.resize(64 * 1024);
        }
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    ~DeflateStream()
    {
        if (m_compressor)
            libdeflate_free_compressor(m_compressor);
        else
            deflateEnd(&m_stream);
    }

    // Takes count more bytes; last ends the stream.
    void Add(const char* data, size_t count, bool last, const Sink& out)
    {
        if (m_compressor) {
            while (count > 0) {
                // A full piece is compressed once more content follows it.
                if (m_piece.size() == kLibdeflatePiece)
                    CompressPiece(false, out);
                size_t take = std::min(count, kLibdeflatePiece - m_piece.size());
                m_piece.append(data, take);
                data += take;
                count -= take;
            }
            if (last)
                CompressPiece(true, out);
            return;
        }
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_stream.avail_in = uInt(count);
        int result;
        do {
            m_stream.next_out = reinterpret_cast<Bytef*>(&m_output[0]);
            m_stream.avail_out = uInt(m_output.size());
            result = deflate(&m_stream, last ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR)
                throw std::runtime_error("deflate failed");
            out(m_output.data(), m_output.size() - m_stream.avail_out);
        } while (m_stream.avail_out == 0);
        if (last && result != Z_STREAM_END)
            throw std::runtime_error("deflate failed");
    }

private:
    void CompressPiece(bool last, const Sink& out)
    {
        m_output.resize(m_output.capacity());
        size_t size = libdeflate_deflate_compress(m_compressor, m_piece.data(), m_piece.size(), &m_output[0],
                                                  m_output.size());
        if (size == 0)
            throw std::runtime_error("libdeflate failed");
        m_output.resize(size);
        if (!last)
            MakeContinuable(m_output);
        out(m_output.data(), m_output.size());
        m_piece.clear();
    }

    z_stream m_stream{};
    libdeflate_compressor* m_compressor = nullptr;
    std::string m_piece;  // libdeflate: the content not yet compressed
    std::string m_output;
};

} // namespace

// The empty stored block is what zlib writes for a sync flush: the next
// part follows whole bytes. The blocks are found by zlib's inflate, which
// stops after each one.
void MakeContinuable(std::string& stream)
{
    z_stream inflater{};
    if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK)
        throw std::runtime_error("inflate cannot start");
    inflater.next_in = reinterpret_cast<Bytef*>(&stream[0]);
    inflater.avail_in = uInt(stream.size());
    std::vector<Bytef> window(1 << 16);
    // The bits where the last block's header begins and where it ends.
    uint64_t lastBlock = 0, end = 0;
    int result;
    for (;;) {
        inflater.next_out = window.data();
        inflater.avail_out = uInt(window.size());
        result = inflate(&inflater, Z_BLOCK);
        if (result != Z_OK)
            break;
        // Stopped after a block: 64 tells that it was the last one.
        if (inflater.data_type & 128) {
            uint64_t at = uint64_t(inflater.total_in) * 8 - unsigned(inflater.data_type & 7);
            if (inflater.data_type & 64)
                end = at;
            else
                lastBlock = at;
        }
    }
    inflateEnd(&inflater);
    if (result != Z_STREAM_END || inflater.total_in != stream.size() || end == 0)
        throw std::runtime_error("libdeflate made a stream that inflate does not read");
    stream[size_t(lastBlock / 8)] &= char(~(1u << (lastBlock % 8)));
    // The stored block's three header bits (not final, type 0) are zero,
    // as is the padding to the byte boundary: one more byte when fewer
    // than three bits are left after the end.
    unsigned used = unsigned(end % 8);
    if (used != 0)
        stream.back() &= char((1u << used) - 1);
    if (used == 0 || used > 5)
        stream += '\0';
    stream.append("\x00\x00\xFF\xFF", 4);
}

bool IsBeyondAscii(const std::string& name)
{
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

std::string Deflate(const std::string& data, int level)
{
    if (level >= kFirstLibdeflateLevel) {
        std::string out;
        DeflateStream deflater(level);
        deflater.Add(data.data(), data.size(), true, [&](const char* bytes, size_t count) { out.append(bytes, count); });
        return out;
    }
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
                                        uint64_t compressedSize, uint64_t uncompressedSize) const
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
    record.offset = m_offset;
    // A size given by the damage overrides is written as it is given.
    record.zip64Sizes = !entry.uncompressedSize && (compressedSize >= kNo32 || uncompressedSize >= kNo32);
    record.zip64Offset = m_offset >= kNo32;
    uint16_t version = record.zip64Sizes || record.zip64Offset ? kVersionZip64 : kVersionNeeded;
    record.madeBy = uint16_t((entry.unixMode ? kMadeByUnix : 0) | version);
    record.externalAttributes = entry.unixMode << 16;
    return record;
}

// The fields that the local header and the central directory record share,
// from the version needed to the name length.
void ZipWriter::PutEntryFields(std::string& out, const Record& record)
{
    Append16(out, record.zip64Sizes || record.zip64Offset ? kVersionZip64 : kVersionNeeded);
    Append16(out, record.flags);
    Append16(out, record.method);
    Append16(out, record.time);
    Append16(out, record.date);
    Append32(out, record.crc);
    Append32(out, record.zip64Sizes ? kNo32 : uint32_t(record.compressedSize));
    Append32(out, record.zip64Sizes ? kNo32 : uint32_t(record.uncompressedSize));
    Append16(out, record.nameLength);
}

void ZipWriter::WriteLocalHeader(const Record& record)
{
    std::string header;
    Append32(header, kLocalSignature);
    PutEntryFields(header, record);
    // Sizes of 4 GiB or more: both of them in the ZIP64 field, as the
    // local header has it.
    Append16(header, record.zip64Sizes ? 20 : 0);
    header += record.name;
    if (record.zip64Sizes) {
        Append16(header, kZip64Tag);
        Append16(header, 16);
        Append64(header, record.uncompressedSize);
        Append64(header, record.compressedSize);
    }
    Write(header);
}

void ZipWriter::Add(const ZipEntry& entry)
{
    CheckName(entry);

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
    Record record = MakeRecord(entry, method, crc, payload.size(),
                               entry.uncompressedSize ? *entry.uncompressedSize : entry.data.size());
    WriteLocalHeader(record);
    Write(payload);
    m_records.push_back(record);
}

void ZipWriter::AddStream(const ZipEntry& entry, std::istream& in, uint64_t size,
                          const std::function<void(uint64_t)>& progress)
{
    CheckName(entry);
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
        Sink toSpool = [&](const char* data, size_t count) { spool.Write(data, count); };
        crc = readAll([&](const char* data, size_t count, bool last) { deflater.Add(data, count, last, toSpool); });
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
        Record record = MakeRecord(entry, method, crc, size, size);
        WriteLocalHeader(record);
        uint32_t again = readAll([&](const char* data, size_t count, bool) { Write(data, count); });
        if (again != crc)
            throw std::runtime_error(entry.name + ": changed while being packed");
        m_records.push_back(record);
        return;
    }
    Record record = MakeRecord(entry, method, crc, spool.Size(), size);
    WriteLocalHeader(record);
    spool.CopyTo([&](const char* data, size_t count) { Write(data, count); });
    m_records.push_back(record);
}

void ZipWriter::Finish()
{
    uint64_t start = m_offset;
    for (const Record& record : m_records) {
        // The ZIP64 field of the central record holds, in this order, the
        // values whose fixed fields say that it has them.
        std::string extra;
        if (record.zip64Sizes) {
            Append64(extra, record.uncompressedSize);
            Append64(extra, record.compressedSize);
        }
        if (record.zip64Offset)
            Append64(extra, record.offset);
        if (!extra.empty()) {
            std::string field;
            Append16(field, kZip64Tag);
            Append16(field, uint16_t(extra.size()));
            extra = field + extra;
        }
        std::string central;
        Append32(central, kCentralSignature);
        Append16(central, record.madeBy);
        PutEntryFields(central, record);
        Append16(central, uint16_t(extra.size()));
        Append16(central, 0); // comment
        Append16(central, 0); // disk number
        Append16(central, 0); // internal attributes
        Append32(central, record.externalAttributes);
        Append32(central, record.zip64Offset ? kNo32 : uint32_t(record.offset));
        central += record.name;
        central += extra;
        Write(central);
    }
    WriteEnd(start, m_offset - start);
}

void ZipWriter::WriteEnd(uint64_t directoryStart, uint64_t directorySize)
{
    uint64_t count = m_records.size();
    bool manyEntries = count >= kNo16;
    bool largeDirectory = directorySize >= kNo32;
    bool farDirectory = directoryStart >= kNo32;
    std::string end;
    if (manyEntries || largeDirectory || farDirectory) {
        uint64_t recordAt = m_offset;
        Append32(end, kZip64EndSignature);
        Append64(end, 44); // the record's size after this field
        Append16(end, uint16_t(kMadeByUnix | kVersionZip64));
        Append16(end, kVersionZip64);
        Append32(end, 0); // this disk
        Append32(end, 0); // the disk where the directory starts
        Append64(end, count);
        Append64(end, count);
        Append64(end, directorySize);
        Append64(end, directoryStart);
        Append32(end, kZip64LocatorSignature);
        Append32(end, 0); // the disk of the ZIP64 end record
        Append64(end, recordAt);
        Append32(end, 1); // disks in all
    }
    Append32(end, kEndSignature);
    Append16(end, 0);
    Append16(end, 0);
    Append16(end, manyEntries ? kNo16 : uint16_t(count));
    Append16(end, manyEntries ? kNo16 : uint16_t(count));
    Append32(end, largeDirectory ? kNo32 : uint32_t(directorySize));
    Append32(end, farDirectory ? kNo32 : uint32_t(directoryStart));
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
