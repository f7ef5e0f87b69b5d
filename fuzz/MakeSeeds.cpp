// SPDX-License-Identifier: Zlib
// MakeSeeds: writes the seed corpus of the fuzz targets, made by the
// packaging code, into OUTDIR/package, OUTDIR/extract, OUTDIR/names and
// OUTDIR/resources.
//
//   fuzz_seeds OUTDIR
//
// The package seeds are first volumes (a short stand-in for the stub, then
// the blocks and the tail) followed by their continuation volumes, each
// introduced by the mark "SFXVOL" (or "SFXFIFO" for a FIFO in the volume's
// place), as PackageFuzzer reads them. Some first volumes record the
// volumes' digests before the tail, some carry the publisher's options or
// the large form's block (the first piece just before it, an empty piece
// in the tail), in the order mkpackage writes the blocks and in others,
// and some are PE-shaped and signed: the headers of a PE image, the
// package, the signer's zero padding and a certificate table that the
// security directory points at; others break one rule of the blocks each.
// The extract seeds are small ZIP archives of the shapes the extractor
// meets, hostile ones among them (shared data, names in a Unicode Path
// field, names at the path limits); the name seeds are stored entry names,
// one a file, some followed by a zero byte and a Unicode Path name.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

#include "IcoFile.h"
#include "PackageWriter.h"
#include "ResourceTree.h"
#include "VersionInfo.h"
#include "ZipWriter.h"

namespace {

const std::string kVolumeMark = "SFXVOL";
// The stub's image is never read: a few bytes stand in for it.
const char kStubBytes[] = "MZ\x90\x00 stand-in for the stub's executable image\n";
const std::string kStubStandIn(kStubBytes, sizeof(kStubBytes) - 1);

void Write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error(path.string() + ": cannot write");
}

pack::ZipEntry Entry(const std::string& name, const std::string& data, uint16_t method = pack::kMethodDeflated)
{
    pack::ZipEntry entry;
    entry.name = name;
    entry.data = data;
    entry.method = method;
    return entry;
}

std::string Text(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + " of the sample text, repeated so that deflate has work\n";
    return text;
}

// The archive of a typical small package: the setup program, nested
// folders, an empty file, a stored entry.
std::string SampleArchive()
{
    pack::ZipEntry setup = Entry("setup.exe", "#!/bin/sh\nexit 0\n", pack::kMethodStored);
    setup.unixMode = 0100755;
    return pack::BuildZip({setup, Entry("docs/readme.txt", Text(12)), Entry("docs/a/b/c.txt", Text(3)),
                           Entry("empty.dat", ""), Entry("data/blob.bin", std::string("\x00\x01\x02\xff", 4))});
}

// A package: the stand-in stub, the tail with the first piece, then the
// continuation volumes as cut, each behind the mark.
std::string Package(const std::string& setupName, const std::string& prefix, const std::string& archive,
                    const std::vector<size_t>& cuts, int64_t totalSize = -1)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t cut : cuts) {
        pieces.push_back(archive.substr(start, cut - start));
        start = cut;
    }
    pieces.push_back(archive.substr(start));
    uint32_t total = totalSize < 0 ? uint32_t(archive.size()) : uint32_t(totalSize);
    std::string bytes = kStubStandIn + pack::BuildTail(setupName, prefix, total, pieces[0]);
    for (size_t i = 1; i < pieces.size(); ++i)
        bytes += kVolumeMark + pieces[i];
    return bytes;
}

void Put(std::string& bytes, size_t at, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + size_t(i)] = char(value >> (8 * i));
}

std::string Le(uint64_t value, int width)
{
    std::string bytes(size_t(width), '\0');
    for (int i = 0; i < width; ++i)
        bytes[size_t(i)] = char(value >> (8 * i));
    return bytes;
}

// The large form's block: the total, the first piece's length.
std::string LargeBlock(uint64_t total, uint64_t piece, const char* signature = "SFXBIG01")
{
    return Le(total, 8) + Le(piece, 8) + signature + Le(28, 4);
}

// The publisher's options: the flags, the window title.
std::string OptionsBlock(uint32_t flags, const std::string& title, const char* signature = "SFXOPT01")
{
    return Le(flags, 4) + Le(title.size(), 4) + title + signature + Le(20 + title.size(), 4);
}

// A package in the large form: the stand-in stub, the first piece, the
// large block, the blocks given (in that order) and a tail with an empty
// piece and the large form's mark; then the continuation volumes.
std::string LargePackage(const std::string& archive, size_t firstPiece, const std::vector<size_t>& cuts,
                         const std::string& blocks, bool digests, const std::string& tailPiece = "",
                         uint32_t tailTotal = 0xFFFFFFFF)
{
    std::vector<std::string> volumes;
    size_t start = firstPiece;
    for (size_t cut : cuts) {
        volumes.push_back(archive.substr(start, cut - start));
        start = cut;
    }
    if (start < archive.size())
        volumes.push_back(archive.substr(start));
    std::vector<std::string> recorded;
    for (const std::string& volume : volumes)
        recorded.push_back(pack::Sha256(volume));
    std::string bytes = kStubStandIn + archive.substr(0, firstPiece) + LargeBlock(archive.size(), firstPiece) +
                        blocks + (digests ? pack::BuildDigestBlock(recorded) : "") +
                        pack::BuildTail("setup.exe", "z", tailTotal, tailPiece);
    for (const std::string& volume : volumes)
        bytes += kVolumeMark + volume;
    return bytes;
}

// The headers of a PE image as far as the package end reads them.
std::string PeHeaders(bool plus)
{
    std::string image(0x200, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    Put(image, 0x3C, 0x80, 4);
    image.replace(0x80, 4, std::string("PE\0\0", 4));
    Put(image, 0x80 + 20, plus ? 240 : 224, 2);
    Put(image, 0x98, plus ? 0x20B : 0x10B, 2);
    Put(image, 0x98 + (plus ? 108 : 92), 16, 4);
    return image;
}

// Signs a PE-shaped first volume: padding zero bytes, then a certificate
// table that the security directory points at.
void Sign(std::string& bytes, int padding, bool plus)
{
    bytes += std::string(size_t(padding), '\0');
    size_t table = bytes.size();
    std::string certificate(40, '\x5A');
    Put(certificate, 0, uint32_t(certificate.size()), 4);
    Put(certificate, 4, 0x0200, 2);
    Put(certificate, 6, 2, 2);
    bytes += certificate;
    size_t security = 0x98 + (plus ? 112 : 96) + 32;
    Put(bytes, security, uint32_t(table), 4);
    Put(bytes, security + 4, uint32_t(certificate.size()), 4);
}

// A first volume: stub, digest block (for the volumes given), tail; signed
// when padding is not negative: that many zero bytes, then the table.
std::string FirstVolume(const std::string& stub, const std::string& archive, size_t firstPiece,
                        const std::vector<std::string>& volumes, bool digests, int padding, bool plus = false)
{
    std::vector<std::string> recorded;
    for (const std::string& volume : volumes)
        recorded.push_back(pack::Sha256(volume));
    std::string bytes = stub + (digests ? pack::BuildDigestBlock(recorded) : "") +
                        pack::BuildTail("setup.exe", "z", uint32_t(archive.size()), archive.substr(0, firstPiece));
    if (padding >= 0)
        Sign(bytes, padding, plus);
    for (const std::string& volume : volumes)
        bytes += kVolumeMark + volume;
    return bytes;
}

void WriteSignedSeeds(const std::filesystem::path& dir, const std::string& archive)
{
    const size_t third = archive.size() / 3;
    const std::vector<std::string> volumes{archive.substr(third, third), archive.substr(2 * third)};
    Write(dir / "digests-three-volumes", FirstVolume(kStubStandIn, archive, third, volumes, true, -1));
    Write(dir / "digests-no-volumes", FirstVolume(kStubStandIn, archive, archive.size(), {}, true, -1));
    std::string wrong = FirstVolume(kStubStandIn, archive, third, volumes, true, -1);
    wrong[wrong.size() - 1] ^= 1; // volume 2's last byte
    Write(dir / "digests-wrong-volume", wrong);
    Write(dir / "signed-one-volume", FirstVolume(PeHeaders(false), archive, archive.size(), {}, false, 3));
    Write(dir / "signed-three-volumes", FirstVolume(PeHeaders(false), archive, third, volumes, true, 5));
    Write(dir / "signed-pe32plus", FirstVolume(PeHeaders(true), archive, third, volumes, true, 0, true));
    Write(dir / "pe-unsigned", FirstVolume(PeHeaders(false), archive, archive.size(), {}, false, -1));
    // The large form, signed: the tail's empty piece ends the package.
    std::string large = PeHeaders(false) + archive + LargeBlock(archive.size(), archive.size()) +
                        OptionsBlock(1, "signed") + pack::BuildTail("setup.exe", "z", 0xFFFFFFFF, "");
    Sign(large, 6, false);
    Write(dir / "signed-large", large);
}

// The options and large blocks: as mkpackage writes them, in other orders,
// and each rule of the walk broken once.
void WriteBlockSeeds(const std::filesystem::path& dir, const std::string& archive)
{
    const size_t third = archive.size() / 3;
    const std::string title = "Setup \xE2\x80\x93 Gr\xC3\xB6\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC";
    auto classic = [&](const std::string& blocks) {
        return kStubStandIn + blocks + pack::BuildTail("setup.exe", "z", uint32_t(archive.size()), archive);
    };
    Write(dir / "options-title", classic(OptionsBlock(1 | 8, title)));
    Write(dir / "options-all-flags", classic(OptionsBlock(15, "")));
    Write(dir / "options-unknown-flag", classic(OptionsBlock(16, "")));
    Write(dir / "options-control-title", classic(OptionsBlock(1, "Setup\x1b[2J")));
    Write(dir / "options-c1-title", classic(OptionsBlock(1, "Setup\xC2\x9B" "2J")));
    Write(dir / "options-bad-utf8-title", classic(OptionsBlock(1, "Setup\xC0\xAF")));
    Write(dir / "options-next-version", classic(OptionsBlock(1, "", "SFXOPT02")));
    Write(dir / "options-twice", classic(OptionsBlock(1, "") + OptionsBlock(2, "")));
    Write(dir / "options-with-digests", classic(OptionsBlock(2, title) + pack::BuildDigestBlock({})));
    Write(dir / "digests-then-options", classic(pack::BuildDigestBlock({}) + OptionsBlock(4, "t")));
    std::string shortOptions = OptionsBlock(1, "abc");
    shortOptions.replace(shortOptions.size() - 4, 4, Le(22, 4));
    Write(dir / "options-length-wrong", classic(shortOptions));

    Write(dir / "large-one-volume", LargePackage(archive, archive.size(), {}, OptionsBlock(1, title), true));
    Write(dir / "large-three-volumes", LargePackage(archive, third, {2 * third}, OptionsBlock(8, ""), true));
    Write(dir / "large-no-options", LargePackage(archive, third, {}, "", true));
    Write(dir / "large-empty-piece", LargePackage(archive, 0, {2 * third}, "", false));
    Write(dir / "large-with-tail-piece", LargePackage(archive, third, {}, "", false, "PK\x03\x04"));
    Write(dir / "large-without-mark", LargePackage(archive, third, {}, "", false, "", uint32_t(archive.size())));
    Write(dir / "mark-without-large", kStubStandIn + pack::BuildTail("setup.exe", "z", 0xFFFFFFFF, archive));
    Write(dir / "large-next-version",
          kStubStandIn + archive + LargeBlock(archive.size(), archive.size(), "SFXBIG02") +
              pack::BuildTail("setup.exe", "z", 0xFFFFFFFF, ""));
    Write(dir / "large-piece-past-start",
          kStubStandIn + LargeBlock(archive.size(), 1u << 20) + pack::BuildTail("setup.exe", "z", 0xFFFFFFFF, ""));
    // The digests lowest, the large block in the middle: the piece is the
    // bytes just before the large block wherever it stands.
    std::string other = kStubStandIn + archive + LargeBlock(archive.size(), archive.size()) +
                        OptionsBlock(1, "o") + pack::BuildDigestBlock({}) +
                        pack::BuildTail("setup.exe", "z", 0xFFFFFFFF, "");
    Write(dir / "large-other-order", other);

    // A ZIP64 archive of no entries: its piece starts with the Zip64 end
    // record.
    std::string zip64Empty = "PK\x06\x06" + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 4) + Le(0, 4) + Le(0, 8) +
                             Le(0, 8) + Le(0, 8) + Le(0, 8);
    zip64Empty += "PK\x06\x07" + Le(0, 4) + Le(0, 8) + Le(1, 4);
    zip64Empty += "PK\x05\x06" + Le(0xFFFF, 2) + Le(0xFFFF, 2) + Le(0xFFFF, 2) + Le(0xFFFF, 2) +
                  Le(0xFFFFFFFF, 4) + Le(0xFFFFFFFF, 4) + Le(0, 2);
    Write(dir / "zip64-empty-archive",
          kStubStandIn + pack::BuildTail("setup.exe", "z", uint32_t(zip64Empty.size()), zip64Empty));
}

void WritePackageSeeds(const std::filesystem::path& dir)
{
    const std::string archive = SampleArchive();
    const size_t third = archive.size() / 3;
    Write(dir / "one-volume", Package("setup.exe", "z", archive, {}));
    Write(dir / "three-volumes", Package("setup.exe", "z", archive, {third, 2 * third}));
    Write(dir / "no-name-no-prefix", Package("", "", archive, {third}));
    Write(dir / "folder-setup-name", Package("bin/setup.exe", "zz", archive, {2 * third}));
    Write(dir / "empty-middle-volume", Package("setup.exe", "z", archive, {third, third}));
    std::string fifo = Package("setup.exe", "z", archive, {third, 2 * third});
    fifo.replace(fifo.rfind(kVolumeMark), kVolumeMark.size(), "SFXFIFO");
    Write(dir / "fifo-volume", fifo);
    // The total counts only the first piece and half of the second volume:
    // the second volume is longer than what is still to be joined, and is
    // refused before it is read.
    Write(dir / "volume-past-total", Package("setup.exe", "z", archive, {third}, int64_t(third + third / 2)));
    Write(dir / "empty-tail", kStubStandIn + pack::BuildTail("", "", 0, ""));
    WriteSignedSeeds(dir, archive);
    WriteBlockSeeds(dir, archive);
}

// An archive written field by field, for what ZipWriter does not write:
// extra fields, entries that share their data, bytes in front of the
// archive, Zip64 sizes and end records, data descriptors.
struct RawEntry {
    std::string name;
    std::string data;            // uncompressed
    uint16_t method = 8;
    uint16_t flags = 0;
    std::string centralExtra;
    int sharesHeaderOf = -1;     // the record points at that entry's local header
    bool zip64Sizes = false;     // placeholders in the fixed fields, the sizes in a Zip64 field
    bool descriptor = false;     // flag 3: the CRC and sizes after the data
    uint32_t compressedMore = 0; // claimed beyond the data (central and local)
};

std::string RawZip(const std::vector<RawEntry>& entries, const std::string& front = "", bool zip64End = false)
{
    struct Written {
        uint32_t crc, compressed, uncompressed, offset;
    };
    std::vector<Written> written;
    std::string body, directory;
    for (const RawEntry& entry : entries) {
        Written w;
        std::string zip64Field;
        if (entry.sharesHeaderOf >= 0) {
            w = written[size_t(entry.sharesHeaderOf)];
        } else {
            std::string payload = entry.method == 8 ? pack::Deflate(entry.data, 6) : entry.data;
            w.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), uInt(entry.data.size())));
            w.compressed = uint32_t(payload.size()) + entry.compressedMore;
            w.uncompressed = uint32_t(entry.data.size());
            w.offset = uint32_t(body.size());
            std::string localExtra = entry.zip64Sizes ? Le(1, 2) + Le(16, 2) + Le(w.uncompressed, 8) + Le(w.compressed, 8) : "";
            uint16_t flags = uint16_t(entry.flags | (entry.descriptor ? 8 : 0));
            body += "PK\x03\x04" + Le(entry.zip64Sizes ? 45 : 20, 2) + Le(flags, 2) + Le(entry.method, 2) +
                    Le(0, 2) + Le(0x5021, 2) + Le(entry.descriptor ? 0 : w.crc, 4) +
                    Le(entry.descriptor ? 0 : entry.zip64Sizes ? 0xFFFFFFFF : w.compressed, 4) +
                    Le(entry.descriptor ? 0 : entry.zip64Sizes ? 0xFFFFFFFF : w.uncompressed, 4) +
                    Le(entry.name.size(), 2) + Le(localExtra.size(), 2) + entry.name + localExtra + payload;
            if (entry.descriptor)
                body += "PK\x07\x08" + Le(w.crc, 4) + Le(w.compressed, 4) + Le(w.uncompressed, 4);
        }
        written.push_back(w);
        if (entry.zip64Sizes)
            zip64Field = Le(1, 2) + Le(16, 2) + Le(w.uncompressed, 8) + Le(w.compressed, 8);
        std::string extra = entry.centralExtra + zip64Field;
        directory += "PK\x01\x02" + Le(0x031E, 2) + Le(entry.zip64Sizes ? 45 : 20, 2) +
                     Le(entry.flags | (entry.descriptor ? 8 : 0), 2) + Le(entry.method, 2) + Le(0, 2) +
                     Le(0x5021, 2) + Le(w.crc, 4) + Le(entry.zip64Sizes ? 0xFFFFFFFF : w.compressed, 4) +
                     Le(entry.zip64Sizes ? 0xFFFFFFFF : w.uncompressed, 4) + Le(entry.name.size(), 2) +
                     Le(extra.size(), 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(0100644u << 16, 4) +
                     Le(w.offset, 4) + entry.name + extra;
    }
    std::string end;
    uint64_t count = entries.size();
    if (zip64End) {
        // The classic end record all placeholders, the values in Zip64.
        uint64_t record = body.size() + directory.size();
        end = "PK\x06\x06" + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 4) + Le(0, 4) + Le(count, 8) + Le(count, 8) +
              Le(directory.size(), 8) + Le(body.size(), 8);
        end += "PK\x06\x07" + Le(0, 4) + Le(record, 8) + Le(1, 4);
        end += "PK\x05\x06" + Le(0xFFFF, 2) + Le(0xFFFF, 2) + Le(0xFFFF, 2) + Le(0xFFFF, 2) + Le(0xFFFFFFFF, 4) +
               Le(0xFFFFFFFF, 4) + Le(0, 2);
    } else {
        end = "PK\x05\x06" + Le(0, 2) + Le(0, 2) + Le(count, 2) + Le(count, 2) + Le(directory.size(), 4) +
              Le(body.size(), 4) + Le(0, 2);
    }
    return front + body + directory + end;
}

RawEntry Raw(const std::string& name, const std::string& data, uint16_t method = 8)
{
    RawEntry entry;
    entry.name = name;
    entry.data = data;
    entry.method = method;
    return entry;
}

// The Info-ZIP Unicode Path field for a stored name.
std::string UnicodePath(const std::string& stored, const std::string& unicode, uint32_t crcChange = 0)
{
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(stored.data()), uInt(stored.size())));
    return Le(0x7075, 2) + Le(5 + unicode.size(), 2) + "\x01" + Le(crc ^ crcChange, 4) + unicode;
}

void WriteHostileSeeds(const std::filesystem::path& dir)
{
    // Raw names of legacy code pages, their UTF-8 names in the field.
    RawEntry cp437 = Raw("caf\x82.txt", "caf\xC3\xA9");
    cp437.centralExtra = UnicodePath(cp437.name, "caf\xC3\xA9.txt");
    RawEntry shiftJis = Raw("\x93\xFA\x96\x7B/\x95\x5C.txt", Text(2));
    shiftJis.centralExtra = UnicodePath(shiftJis.name, "\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xA1\xA8.txt");
    Write(dir / "unicode-path.zip", RawZip({cp437, shiftJis}));
    RawEntry wrongCrc = cp437;
    wrongCrc.centralExtra = UnicodePath(cp437.name, "caf\xC3\xA9.txt", 1);
    Write(dir / "unicode-path-wrong-crc.zip", RawZip({wrongCrc}));
    RawEntry unsafe = Raw("harmless.txt", "evil");
    unsafe.centralExtra = Le(0xCAFE, 2) + Le(2, 2) + "xy" + UnicodePath(unsafe.name, "../evil.txt");
    Write(dir / "unicode-path-unsafe.zip", RawZip({unsafe}));

    // Entries whose data is shared: a bomb, and data claimed into the
    // central directory.
    RawEntry shared = Raw("b.txt", "");
    shared.sharesHeaderOf = 0;
    RawEntry shared2 = shared;
    shared2.name = "c.txt";
    Write(dir / "overlap-shared-header.zip", RawZip({Raw("a.txt", Text(40)), shared, shared2}));
    RawEntry covering = Raw("a.txt", Text(10));
    covering.compressedMore = 30 + 5 + 20;
    Write(dir / "overlap-inside-data.zip", RawZip({covering, Raw("b.txt", "short", 0)}));
    RawEntry intoDirectory = Raw("last.txt", Text(3));
    intoDirectory.compressedMore = 12;
    Write(dir / "data-into-directory.zip", RawZip({Raw("first.txt", "1", 0), intoDirectory}));

    // Bytes in front of the archive, as other tools leave them.
    Write(dir / "prefixed.zip", RawZip({Raw("setup.exe", "#!/bin/sh\n", 0), Raw("docs/a.txt", Text(4))},
                                       "bytes in front of the archive\n"));

    // Zip64 sizes in the extra fields and Zip64 end records; data
    // descriptors.
    RawEntry big = Raw("zip64/a.txt", Text(6));
    big.zip64Sizes = true;
    RawEntry bigStored = Raw("zip64/b.bin", "stored", 0);
    bigStored.zip64Sizes = true;
    Write(dir / "zip64.zip", RawZip({big, bigStored}, "", true));
    RawEntry described = Raw("described.txt", Text(5));
    described.descriptor = true;
    Write(dir / "descriptor.zip", RawZip({described, Raw("after.txt", "after", 0)}));

    // Names at the POSIX limits: a 255-byte name and a deep path take,
    // a 256-byte name is refused for its name.
    std::string deep;
    while (deep.size() < 3800)
        deep += std::string(200, 'q') + "/";
    Write(dir / "path-limits.zip",
          RawZip({Raw("d/" + std::string(255, 'p'), "255", 0), Raw(deep + "file.txt", "deep", 0)}));
    Write(dir / "name-too-long.zip", RawZip({Raw("before.txt", "1", 0), Raw("d/" + std::string(256, 'p'), "x", 0)}));
    Write(dir / "path-too-long.zip", RawZip({Raw(deep + std::string(250, 'r') + "/" + std::string(20, 's'), "x", 0)}));

    // Setup programs: the first of its name, in any case, is the one.
    Write(dir / "setup-names.zip", RawZip({Raw("mysetup.exe", "no", 0), Raw("bin/SETUP.EXE", "first", 0),
                                           Raw("setup.exe", "second", 0), Raw("setup.exe/", "", 0)}));
    // "." components and doubled separators, an unflagged name beyond
    // ASCII; a superscript device name.
    Write(dir / "dot-components.zip", RawZip({Raw("./a/./b.txt", "b", 0), Raw("docs//t/c.abx\xA1", "c", 0),
                                              Raw("./", "", 0), Raw("e\\f.txt", "f", 0)}));
    RawEntry device = Raw("docs/COM\xC2\xB9.txt", "com");
    device.flags = 0x800;
    Write(dir / "superscript-device.zip", RawZip({Raw("ok.txt", "ok", 0), device}));
    Write(dir / "folder-over-file.zip", RawZip({Raw("a", "file", 0), Raw("a/b.txt", "b", 0)}));
}

void WriteExtractSeeds(const std::filesystem::path& dir)
{
    Write(dir / "sample.zip", SampleArchive());
    Write(dir / "stored.zip", pack::BuildZip({Entry("a.txt", "stored text\n", pack::kMethodStored)}));
    Write(dir / "nested.zip", pack::BuildZip({Entry("a/b/c/d/e.txt", Text(2)), Entry("a/b/f.txt", Text(1)),
                                              Entry("a/g.txt", "g")}));
    Write(dir / "folder-entry.zip", pack::BuildZip({Entry("docs/", "", pack::kMethodStored),
                                                    Entry("docs/readme.txt", Text(2))}));
    Write(dir / "same-name-twice.zip", pack::BuildZip({Entry("twice.txt", "first"), Entry("twice.txt", "second")}));
    pack::ZipEntry fat = Entry("fat.txt", Text(1));
    fat.unixMode = 0;
    pack::ZipEntry tool = Entry("bin/tool", "#!/bin/sh\n", pack::kMethodStored);
    tool.unixMode = 0100755;
    Write(dir / "modes.zip", pack::BuildZip({fat, tool}));
    pack::ZipEntry badCrc = Entry("bad-crc.txt", Text(2));
    badCrc.crc = 0x12345678;
    Write(dir / "bad-crc.zip", pack::BuildZip({badCrc}));
    pack::ZipEntry lying = Entry("lying.txt", Text(2));
    lying.uncompressedSize = 7;
    Write(dir / "lying-size.zip", pack::BuildZip({lying}));
    Write(dir / "no-entries.zip", pack::BuildZip({}));

    // Names beyond ASCII: UTF-8 with the flag, bytes of some code page
    // without it, and flagged names that are no UTF-8.
    pack::ZipEntry oldName = Entry("caf\xE9/\x81\xFF.txt", "old");
    oldName.markUtf8 = false;
    Write(dir / "names.zip", pack::BuildZip({Entry("Gr\xC3\xB6\xC3\x9F" "e/\xE6\x97\xA5\xF0\x9F\x98\x80.txt", Text(1)),
                                             oldName, Entry("bad\xC0\xAF.txt", "overlong")}));
    Write(dir / "bad-utf8.zip", pack::BuildZip({Entry("a\xED\xA0\x80" "b", "surrogate"), Entry("c\xF4\x90\x80\x80", "past")}));
    WriteHostileSeeds(dir);
}

// A literal's bytes, zero bytes inside it included.
template <size_t N>
std::string Bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

void WriteNameSeeds(const std::filesystem::path& dir)
{
    const char* const names[] = {
        "plain.txt", "Gr\xC3\xB6\xC3\x9F\x65.txt", "\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xAA\xAC.txt", "\xF0\x9F\x98\x80",
        "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97", "caf\xE9",
        "docs//t/c.abx\xA1", ".//a", "a/./b/", "./", "CON .txt", "docs/COM\xC2\xB9.txt", "lpt3", "a\\..\\b",
        "dir/name. ", "x:y", "\x1b[2J",
    };
    int number = 0;
    for (const char* name : names)
        Write(dir / ("name-" + std::to_string(number++)), name);
    // A stored name, a zero byte, the name of a Unicode Path field for it.
    const std::string withField[] = {
        Bytes("caf\x82.txt\0caf\xC3\xA9.txt"),
        Bytes("a.txt\0../b"),
        Bytes("x\0COM\xC2\xB2"),
        Bytes("\x93\xFA\0\xE6\x97\xA5"),
    };
    for (const std::string& name : withField)
        Write(dir / ("name-" + std::to_string(number++)), name);
}

} // namespace

// Resource sections laid out at the address that ResourceFuzzer reads
// them at, and an .ico file.
void WriteResourceSeeds(const std::filesystem::path& dir)
{
    const uint32_t rva = 0x1000;
    pack::IconImage png;
    png.width = png.height = 16;
    png.planes = 1;
    png.bitCount = 32;
    png.data = std::string("\x89PNG\r\n\x1a\n", 8) + "not really an image";
    pack::IconImage bitmap = png;
    bitmap.width = bitmap.height = 0;
    bitmap.data = std::string("\x28\0\0\0", 4) + std::string(60, '\x11');
    std::vector<pack::IconImage> images = {png, bitmap};

    pack::VersionInfo version;
    version.fileVersion[0] = 1;
    version.productVersion[1] = 2;
    version.strings = {{"FileDescription", "Setup"}, {"CompanyName", "\xC3\x9C ltd"}, {"Comments", ""}};

    pack::ResourceTree tree;
    auto add = [&](uint16_t type, uint16_t name, const std::string& data) {
        pack::Resource resource;
        resource.type.id = type;
        resource.name.id = name;
        resource.language = 0x0409;
        resource.data = data;
        tree.Set(resource);
    };
    add(pack::kRtIcon, 1, png.data);
    add(pack::kRtIcon, 2, bitmap.data);
    add(pack::kRtGroupIcon, 1, pack::BuildIconGroup(images, 1));
    add(pack::kRtVersion, 1, pack::BuildVersionResource(version));
    add(pack::kRtManifest, 1, "<assembly/>");
    Write(dir / "stub-like", tree.Serialize(rva));

    pack::Resource named;
    named.type.name = u"TYPENAME";
    named.name.name = u"NAME";
    named.language = 7;
    named.codePage = 1252;
    named.data = "named";
    tree.Set(named);
    named.name.name = u"OTHER";
    tree.Set(named);
    Write(dir / "named", tree.Serialize(rva));
    Write(dir / "empty", pack::ResourceTree().Serialize(rva));

    std::string ico = std::string("\0\0\1\0\2\0", 6);
    uint32_t offset = 6 + 16 * 2;
    for (const pack::IconImage& image : images) {
        std::string entry = pack::BuildIconGroup({image}, 0).substr(6, 12);
        for (int i = 0; i < 4; ++i)
            entry += char((offset >> (8 * i)) & 0xFF);
        ico += entry;
        offset += uint32_t(image.data.size());
    }
    for (const pack::IconImage& image : images)
        ico += image.data;
    Write(dir / "icon.ico", ico);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds OUTDIR\n";
        return 2;
    }
    try {
        const std::filesystem::path out = argv[1];
        std::filesystem::create_directories(out / "package");
        std::filesystem::create_directories(out / "extract");
        std::filesystem::create_directories(out / "names");
        std::filesystem::create_directories(out / "resources");
        WritePackageSeeds(out / "package");
        WriteExtractSeeds(out / "extract");
        WriteNameSeeds(out / "names");
        WriteResourceSeeds(out / "resources");
    } catch (const std::exception& error) {
        std::cerr << "fuzz_seeds: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
