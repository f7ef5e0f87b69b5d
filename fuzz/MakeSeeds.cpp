// MakeSeeds: writes the seed corpus of the fuzz targets, made by the
// packaging code, into OUTDIR/package, OUTDIR/extract and OUTDIR/names.
//
//   fuzz_seeds OUTDIR
//
// The package seeds are first volumes (a short stand-in for the stub, then
// the tail) followed by their continuation volumes, each introduced by the
// mark "SFXVOL", as PackageFuzzer reads them. Some first volumes record the
// volumes' digests before the tail, and some are PE-shaped and signed: the
// headers of a PE image, the package, the signer's zero padding and a
// certificate table that the security directory points at. The extract
// seeds are small ZIP archives of the shapes the extractor meets; the name
// seeds are stored entry names, one a file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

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
    if (padding >= 0) {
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
    // The total counts only the first piece and half of the second volume:
    // the second volume is appended whole, and no third one is opened.
    Write(dir / "volume-past-total", Package("setup.exe", "z", archive, {third}, int64_t(third + third / 2)));
    Write(dir / "empty-tail", kStubStandIn + pack::BuildTail("", "", 0, ""));
    WriteSignedSeeds(dir, archive);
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
}

void WriteNameSeeds(const std::filesystem::path& dir)
{
    const char* const names[] = {
        "plain.txt", "Gr\xC3\xB6\xC3\x9F\x65.txt", "\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xAA\xAC.txt", "\xF0\x9F\x98\x80",
        "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97", "caf\xE9",
    };
    int number = 0;
    for (const char* name : names)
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
