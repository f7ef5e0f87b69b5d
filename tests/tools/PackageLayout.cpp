// SPDX-License-Identifier: Zlib
#include "PackageLayout.h"

#include <fstream>
#include <stdexcept>

#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"
#include "harness/VolumeName.h"

namespace tooltest {
namespace {

// Goes from the highest byte down, so each step moves the earlier ones up: the bytes 34 12 give
// 0x12, then 0x1234. The cast to uint8_t keeps a byte above 0x7F from being extended with its
// sign. A field that reaches past the data throws instead of giving a part of a value.
uint64_t GetLe(const std::string& data, size_t offset, int bytes)
{
    if (offset + size_t(bytes) > data.size())
        throw std::runtime_error("a record cut short");
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | uint8_t(data[offset + size_t(i)]);
    return value;
}
uint16_t Get16(const std::string& data, size_t offset) { return uint16_t(GetLe(data, offset, 2)); }
uint32_t Get32(const std::string& data, size_t offset) { return uint32_t(GetLe(data, offset, 4)); }
uint64_t Get64(const std::string& data, size_t offset) { return GetLe(data, offset, 8); }

// A file read at any offset.
class RandomFile {
public:
    // Opened at its end, so the first position asked for is the file's size.
    explicit RandomFile(const std::string& path) : m_path(path), m_in(path, std::ios::binary | std::ios::ate)
    {
        if (!m_in)
            throw std::runtime_error(path + ": cannot open");
        m_size = uint64_t(m_in.tellg());
    }
    uint64_t Size() const { return m_size; }
    // Gives exactly the bytes asked for or throws, so callers need not check the length of what
    // they get.
    std::string Read(uint64_t at, uint64_t count)
    {
        // The count is compared with what is left, as at + count could wrap for numbers taken from
        // a broken file. In a file of 100 bytes, 20 bytes from offset 90 are refused because 20 is
        // more than 10.
        if (at > m_size || count > m_size - at)
            throw std::runtime_error(m_path + ": a read past the end");
        std::string bytes(size_t(count), '\0');
        // An earlier read that failed would leave the stream in a state in which seekg does
        // nothing.
        m_in.clear();
        m_in.seekg(std::streamoff(at));
        m_in.read(&bytes[0], std::streamsize(count));
        if (uint64_t(m_in.gcount()) != count)
            throw std::runtime_error(m_path + ": cannot read");
        return bytes;
    }

private:
    std::string m_path;
    std::ifstream m_in;
    uint64_t m_size = 0;
};

// The tail and the blocks before it, walked back from the tail as the
// agreed layout says; the continuation volumes' paths and sizes.
PackageLayout ReadLayout(RandomFile& file, const std::string& firstVolume)
{
    PackageLayout layout;
    layout.firstVolumeSize = file.Size();
    // The least tail is its four numbers with an empty name, prefix and piece.
    if (file.Size() < 16)
        throw std::runtime_error(firstVolume + ": too short for a tail");
    // The tail is found from the file's end: its last 4 bytes give its whole length, these 4
    // included.
    uint32_t tailLength = Get32(file.Read(file.Size() - 4, 4), 0);
    // The upper limit also keeps the subtraction below from wrapping.
    if (tailLength < 16 || tailLength > file.Size())
        throw std::runtime_error(firstVolume + ": bad tail length");
    uint64_t start = file.Size() - tailLength;
    std::string tail = file.Read(start, tailLength);
    size_t at = 0;
    uint32_t nameLength = Get32(tail, at);
    layout.setupName = tail.substr(at + 4, nameLength);
    at += 4 + nameLength;
    layout.tailTotal = Get32(tail, at);
    uint32_t prefixLength = Get32(tail, at + 4);
    // substr shortens silently when the length is too great; the check after the last field
    // catches that.
    layout.prefix = tail.substr(at + 8, prefixLength);
    at += 8 + prefixLength;
    // The fields must end before the closing length. With the name "setup" and the prefix "z" they
    // take 4 + 5 + 4 + 4 + 1 = 18 bytes.
    if (at > tail.size() - 4)
        throw std::runtime_error(firstVolume + ": tail fields overlap");
    layout.tailStart = start;
    layout.pieceStart = start + at;
    // Whatever is left between the fields and the closing length is the first piece of the
    // archive: a tail of 1022 bytes with 18 bytes of fields holds 1000.
    layout.pieceSize = tail.size() - 4 - at;
    // Holds for a package without the large block, which replaces this value, the piece's start
    // and its size further down.
    layout.totalSize = layout.tailTotal;

    // Digests "SHA256VD", options "SFXOPT01", the large package "SFXBIG01":
    // each ends with its signature and its length.
    uint64_t position = start;
    // Position is the end of what has not been read yet and moves towards the file's start. Less
    // than 12 bytes cannot hold a signature and a length, so there the walk is over.
    while (position >= 12) {
        std::string end = file.Read(position - 12, 12);
        std::string signature = end.substr(0, 8);
        uint32_t length = Get32(end, 8);
        // Anything else is taken for the end of the stub, which is no error.
        if (signature != "SHA256VD" && signature != "SFXOPT01" && signature != "SFXBIG01")
            break;
        for (const std::string& seen : layout.blocks)
            if (seen == signature)
                throw std::runtime_error(firstVolume + ": two blocks " + signature);
        // The length counts the whole block with its closing 12 bytes. Neither limit may go: a
        // smaller length could keep the walk from moving on, a greater one would wrap the offset
        // below.
        if (length < 12 || length > position)
            throw std::runtime_error(firstVolume + ": the block " + signature + " reaches past the file's start");
        std::string block = file.Read(position - length, length);
        // The walk meets the blocks from the last to the first, so each goes to the front and the
        // list ends up lowest first.
        layout.blocks.insert(layout.blocks.begin(), signature);
        position -= length;
        if (signature == "SHA256VD") {
            // The count stands behind the digests, just before the signature, so it is found from
            // the block's end.
            uint32_t count = Get32(block, length - 16);
            // Two digests make 16 + 64 = 80 bytes. The product is made in 64 bits, as a large
            // count would wrap in 32 and could seem to fit.
            if (length != 16 + 32 * uint64_t(count))
                throw std::runtime_error(firstVolume + ": bad digest block");
            layout.hasDigests = true;
            // Digest i belongs to continuation volume i + 1, the same order as in the list of
            // volumes.
            for (uint32_t i = 0; i < count; ++i)
                layout.digests.push_back(block.substr(32 * i, 32));
        } else if (signature == "SFXOPT01") {
            uint32_t titleLength = Get32(block, 4);
            // Flags, title length, signature and block length make 20 bytes; a title of 5 bytes
            // gives 25.
            if (length != 20 + uint64_t(titleLength))
                throw std::runtime_error(firstVolume + ": bad options block");
            layout.hasOptions = true;
            layout.optionFlags = Get32(block, 0);
            layout.title = block.substr(8, titleLength);
        } else {
            // Two numbers of 8 bytes, the signature and the length: 8 + 8 + 8 + 4.
            if (length != 28)
                throw std::runtime_error(firstVolume + ": bad large package block");
            layout.large = true;
            layout.totalSize = Get64(block, 0);
            uint64_t piece = Get64(block, 8);
            // A large package keeps its first piece before this block, so the tail must hold none,
            // and its 32-bit total must be the mark that the real one is here.
            if (piece > position || layout.pieceSize != 0 || layout.tailTotal != 0xFFFFFFFFu)
                throw std::runtime_error(firstVolume + ": the large package block does not agree with the tail");
            layout.pieceSize = piece;
            // Position is already at the block's start, which is where the piece ends.
            layout.pieceStart = position - piece;
            position = layout.pieceStart;
            break; // the first piece precedes it
        }
    }
    // The opposite contradiction: the mark in the tail without the block that has the real size.
    if (!layout.large && layout.tailTotal == 0xFFFFFFFFu)
        throw std::runtime_error(firstVolume + ": the tail's size says large, but there is no large package block");
    // Includes the padding behind the stub, as nothing marks where the stub's own bytes end.
    layout.stubSize = position;

    uint64_t joined = layout.pieceSize;
    // The number of volumes is not taken from a count but follows from the sizes: with a piece of
    // 3000, a total of 10000 and volumes of 4000 and 3000 bytes, the sum goes 3000, 7000, 10000
    // and stops after volume 2. If the piece is the whole archive, no volume is looked for.
    for (int number = 1; joined < layout.totalSize; ++number) {
        std::string path = sfxtest::VolumeName(firstVolume, layout.prefix, number);
        if (!sfxtest::PathExists(path))
            throw std::runtime_error(path + ": missing");
        layout.volumes.push_back(path);
        layout.volumeSizes.push_back(sfxtest::FileSize(path));
        joined += layout.volumeSizes.back();
    }
    return layout;
}

// Copies count bytes of from, from offset at, to out, a piece at a time.
void CopyRange(const std::string& from, uint64_t at, uint64_t count, std::ofstream& out)
{
    // A file that cannot be opened shows in the first read, which then gives no bytes and throws
    // below.
    std::ifstream in(from, std::ios::binary);
    in.seekg(std::streamoff(at));
    std::string buffer(1 << 20, '\0');
    while (count > 0) {
        std::streamsize chunk = std::streamsize(std::min<uint64_t>(count, buffer.size()));
        in.read(&buffer[0], chunk);
        if (in.gcount() != chunk)
            throw std::runtime_error(from + ": cannot read");
        // A failed write is not noticed here but stays in the stream's state, which the caller has
        // to check at the end.
        out.write(buffer.data(), chunk);
        count -= uint64_t(chunk);
    }
}

} // namespace

// Leaves the archive's bytes out of the layout, so that a package of any size can be examined
// without holding it in memory.
PackageLayout ReadPackageEnd(const std::string& firstVolume)
{
    RandomFile file(firstVolume);
    return ReadLayout(file, firstVolume);
}

// Holds the whole archive in memory, joined in the order of the volumes; JoinArchive does the same
// into a file for packages too big for that.
PackageLayout ReadPackage(const std::string& firstVolume)
{
    RandomFile file(firstVolume);
    PackageLayout layout = ReadLayout(file, firstVolume);
    layout.archive = file.Read(layout.pieceStart, layout.pieceSize);
    for (const std::string& volume : layout.volumes)
        layout.archive += sfxtest::ReadFile(volume);
    return layout;
}

void JoinArchive(const std::string& firstVolume, const std::string& destination)
{
    PackageLayout layout = ReadPackageEnd(firstVolume);
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    CopyRange(firstVolume, layout.pieceStart, layout.pieceSize, out);
    for (size_t i = 0; i < layout.volumes.size(); ++i)
        CopyRange(layout.volumes[i], 0, layout.volumeSizes[i], out);
    // Closing writes out what is still buffered, so the stream can be judged only after it.
    out.close();
    if (!out)
        throw std::runtime_error(destination + ": cannot write");
}

// Joins the volumes into a plain zip file in a folder of its own and passes on what the other
// readers say of it; the tests take an empty text for agreement.
std::string CheckPackageArchive(const std::string& firstVolume, const sfxtest::ZipContents& expected)
{
    sfxtest::ScratchFolder folder;
    std::string archive = folder / "archive.zip";
    JoinArchive(firstVolume, archive);
    return sfxtest::CheckWithOtherReaders(archive, expected);
}

// Checks the structure while it reads, from the end record back to the directory and from there to
// each local header. A contradiction throws, so a layout that is returned has passed all of these
// checks.
ZipLayout ReadZipLayout(const std::string& path)
{
    RandomFile file(path);
    ZipLayout layout;
    layout.size = file.Size();
    // The end record: the last 22 bytes (the tools write no comment).
    if (file.Size() < 22)
        throw std::runtime_error(path + ": too short for an end record");
    std::string end = file.Read(file.Size() - 22, 22);
    if (Get32(end, 0) != 0x06054b50)
        throw std::runtime_error(path + ": no end record at the end");
    layout.classicCount = Get16(end, 10);
    // The number of entries on this disk must equal the total, and both disk numbers must be 0.
    if (Get16(end, 8) != layout.classicCount || Get16(end, 4) != 0 || Get16(end, 6) != 0)
        throw std::runtime_error(path + ": an end record of more than one disk");
    layout.classicDirectorySize = Get32(end, 12);
    layout.classicDirectoryStart = Get32(end, 16);
    layout.count = layout.classicCount;
    layout.directorySize = layout.classicDirectorySize;
    layout.directoryStart = layout.classicDirectoryStart;
    // The start of the end records found so far; it moves back if there is a ZIP64 record, and the
    // directory must end exactly there.
    uint64_t endAt = file.Size() - 22;
    // A ZIP64 locator has 20 bytes and stands directly before the end record. Without its
    // signature the classic values remain in force.
    if (endAt >= 20 && Get32(file.Read(endAt - 20, 4), 0) == 0x07064b50) {
        std::string locator = file.Read(endAt - 20, 20);
        uint64_t recordAt = Get64(locator, 8);
        // One disk in all, and the record's 56 bytes must end where the locator begins.
        if (Get32(locator, 4) != 0 || Get32(locator, 16) != 1 || recordAt + 56 != endAt - 20)
            throw std::runtime_error(path + ": the ZIP64 locator does not point just before itself");
        std::string record = file.Read(recordAt, 56);
        // The record's own size field leaves out the signature and itself, 12 bytes, so 56 bytes
        // are recorded as 44.
        if (Get32(record, 0) != 0x06064b50 || Get64(record, 4) != 44 || Get32(record, 16) != 0 ||
            Get32(record, 20) != 0 || Get64(record, 24) != Get64(record, 32))
            throw std::runtime_error(path + ": a broken ZIP64 end record");
        layout.zip64End = true;
        layout.count = Get64(record, 32);
        layout.directorySize = Get64(record, 40);
        layout.directoryStart = Get64(record, 48);
        // Version 4.5 of the format, written as 45, is the first with ZIP64.
        if (Get16(record, 14) < 45)
            throw std::runtime_error(path + ": a ZIP64 end record that needs no ZIP64 version");
        // A classic field holds its value, or the mark that the ZIP64
        // record has it.
        if ((layout.classicCount != 0xFFFF && layout.classicCount != layout.count) ||
            (layout.classicDirectorySize != 0xFFFFFFFFu && layout.classicDirectorySize != layout.directorySize) ||
            (layout.classicDirectoryStart != 0xFFFFFFFFu && layout.classicDirectoryStart != layout.directoryStart))
            throw std::runtime_error(path + ": the end records disagree");
        endAt = recordAt;
    }
    if (layout.directoryStart + layout.directorySize != endAt)
        throw std::runtime_error(path + ": the central directory does not end where the end records begin");

    std::string directory = file.Read(layout.directoryStart, layout.directorySize);
    size_t at = 0;
    for (uint64_t i = 0; i < layout.count; ++i) {
        if (Get32(directory, at) != 0x02014b50)
            throw std::runtime_error(path + ": central record " + std::to_string(i) + " is not where it should be");
        ZipRecordLayout record;
        record.madeBy = Get16(directory, at + 4);
        record.versionNeeded = Get16(directory, at + 6);
        record.fixedCompressed = Get32(directory, at + 20);
        record.fixedUncompressed = Get32(directory, at + 24);
        uint16_t nameLength = Get16(directory, at + 28), extraLength = Get16(directory, at + 30),
                 commentLength = Get16(directory, at + 32);
        record.fixedOffset = Get32(directory, at + 42);
        record.name = directory.substr(at + 46, nameLength);
        std::string extra = directory.substr(at + 46 + nameLength, extraLength);
        // Starts with the 32-bit values; those that are only marks are replaced from the ZIP64
        // field below.
        record.compressed = record.fixedCompressed;
        record.uncompressed = record.fixedUncompressed;
        record.offset = record.fixedOffset;
        // Each extra field has a tag and a size of 2 bytes each before its data. Fewer than 4
        // bytes left over cannot be a field and end the loop.
        for (size_t field = 0; field + 4 <= extra.size();) {
            uint16_t tag = Get16(extra, field), size = Get16(extra, field + 2);
            if (tag == 1) {
                record.zip64Field = true;
                // The values whose fixed fields defer to it, in this order.
                size_t value = field + 4;
                // Reads the next 8-byte value only if the fixed field is the mark, so the values
                // have no fixed places. If the uncompressed size and the offset are deferred but
                // the compressed size is not, the offset comes second, 8 bytes after the first
                // value.
                auto take = [&](uint64_t& target, bool deferred) {
                    if (!deferred)
                        return;
                    if (value + 8 > field + 4 + size)
                        throw std::runtime_error(path + ": " + record.name + ": a ZIP64 field without a value");
                    target = Get64(extra, value);
                    value += 8;
                };
                take(record.uncompressed, record.fixedUncompressed == 0xFFFFFFFFu);
                take(record.compressed, record.fixedCompressed == 0xFFFFFFFFu);
                take(record.offset, record.fixedOffset == 0xFFFFFFFFu);
                // The field must end with the last deferred value; a value for a fixed field that
                // is not a mark counts as surplus.
                if (value != field + 4 + size)
                    throw std::runtime_error(path + ": " + record.name + ": a ZIP64 field of surplus values");
            }
            field += 4 + size;
        }
        // The fixed part of a central record has 46 bytes, followed by the name, the extra fields
        // and the comment.
        at += 46 + nameLength + extraLength + commentLength;

        // Uses the offset after the ZIP64 field was applied, so it also finds entries beyond 4
        // GiB. The fixed part of a local header has 30 bytes.
        std::string local = file.Read(record.offset, 30);
        if (Get32(local, 0) != 0x04034b50)
            throw std::runtime_error(path + ": " + record.name + ": no local header at its offset");
        record.localVersionNeeded = Get16(local, 4);
        record.localFixedCompressed = Get32(local, 18);
        record.localFixedUncompressed = Get32(local, 22);
        uint16_t localName = Get16(local, 26), localExtra = Get16(local, 28);
        std::string localFields = file.Read(record.offset + 30, uint64_t(localName) + localExtra);
        if (localFields.substr(0, localName) != record.name)
            throw std::runtime_error(path + ": " + record.name + ": the local header names another entry");
        record.localCompressed = record.localFixedCompressed;
        record.localUncompressed = record.localFixedUncompressed;
        std::string lextra = localFields.substr(localName);
        for (size_t field = 0; field + 4 <= lextra.size();) {
            uint16_t tag = Get16(lextra, field), size = Get16(lextra, field + 2);
            if (tag == 1) {
                // The local header's field holds both sizes.
                if (size != 16)
                    throw std::runtime_error(path + ": " + record.name + ": a local ZIP64 field without both sizes");
                record.localZip64Field = true;
                // The uncompressed size comes first in the field, the compressed one 8 bytes
                // later.
                record.localUncompressed = Get64(lextra, field + 4);
                record.localCompressed = Get64(lextra, field + 12);
            }
            field += 4 + size;
        }
        // Both headers must agree once their ZIP64 fields are applied; one may use the field and
        // the other not.
        if (record.localCompressed != record.compressed || record.localUncompressed != record.uncompressed)
            throw std::runtime_error(path + ": " + record.name + ": the local header's sizes differ");
        layout.records.push_back(record);
    }
    // The count and the size of the directory must describe the same records, with no bytes left
    // over.
    if (at != directory.size())
        throw std::runtime_error(path + ": the central directory is longer than its records");
    return layout;
}

} // namespace tooltest
