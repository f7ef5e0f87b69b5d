// SPDX-License-Identifier: Zlib
// The package's end and its volume digests, on files built here: signed
// first volumes (a PE image, its certificate table and the signer's zero
// padding) with the headers and the security directory damaged in every
// way that must fall back to the plain rule, damaged digest blocks, and
// joins that the recorded digests refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PackageWriter.h"
#include "ZipWriter.h"
#include "fs/File.h"
#include "package/Package.h"
#include "package/PackageEnd.h"
#include "support/Error.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"

namespace {

using namespace sfxtest;

// Writes value low byte first over four bytes that must already exist: the string does not grow,
// so at + 3 has to lie inside it. Put32(image, 0x3C, 0x80) leaves 80 00 00 00.
void Put32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(value >> (8 * i));
}

// The little-endian counterpart for two bytes. Only the low 16 bits of value are kept, so 0x20B is
// stored as 0B 02.
void Put16(std::string& bytes, size_t at, uint32_t value)
{
    bytes[at] = char(value);
    bytes[at + 1] = char(value >> 8);
}

// A PE image's headers as far as the package end reads them, and room
// behind them.
const size_t kPeAt = 0x80;
// The optional header follows the 4-byte signature and the 20-byte file header: 0x80 + 24 = 152.
const size_t kOptionalAt = kPeAt + 24;
// The security directory is entry 4 of the data directories, at 8 bytes an entry. They start 96
// bytes into a PE32 optional header and 112 into a PE32+ one, so its offset in the file is 280
// here and 296 below.
const size_t kPe32Security = kOptionalAt + 96 + 4 * 8;
const size_t kPe32PlusSecurity = kOptionalAt + 112 + 4 * 8;

// Builds 1024 zero bytes and fills in just the header fields these tests depend on. The security
// directory stays zero, which means no certificate table, until MakeSigned patches it.
std::string PeImage(bool plus = false)
{
    std::string image(0x400, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, kPeAt);
    // The explicit length keeps the two zero bytes of the signature, at which a plain literal
    // would end.
    image.replace(kPeAt, 4, std::string("PE\0\0", 4));
    Put16(image, kPeAt + 4, plus ? 0x8664 : 0x14C);
    // The optional header's size, with room for 16 directories: 96 + 16 * 8 = 224, or 112 + 16 * 8
    // = 240. The rows that shorten it or lower the directory count damage one of these fields and
    // leave the other sound.
    Put16(image, kPeAt + 20, plus ? 240 : 224);
    Put16(image, kOptionalAt, plus ? 0x20B : 0x10B);
    Put32(image, kOptionalAt + (plus ? 108 : 92), 16);
    return image;
}

// Must give the same bytes at each call: the tests call it again to learn the size of a piece
// already built into a file.
std::string Archive()
{
    pack::ZipEntry entry;
    entry.name = "setup.exe";
    entry.data = "the setup program";
    return pack::BuildZip({entry});
}

// A signed first volume: image, digest block, tail, padding, table.
struct Signed {
    std::string file;
    size_t tailEnd = 0;   // where the package ends
    size_t table = 0;     // where the certificate table starts
    size_t security = 0;  // the security directory's offset in the file
};

// Lays the parts out in file order and notes the offsets on the way. The directory is patched
// last, because the table's offset is known only once block, tail and padding are in place. With
// no damage, table offset plus table size is exactly the file's size.
Signed MakeSigned(size_t padding, const std::string& piece = Archive(), bool plus = false,
                  const std::string& block = "")
{
    Signed made;
    made.security = plus ? kPe32PlusSecurity : kPe32Security;
    made.file = PeImage(plus) + block + pack::BuildTail("setup.exe", "z", uint32_t(piece.size()), piece);
    made.tailEnd = made.file.size();
    made.file += std::string(padding, '\0');
    made.table = made.file.size();
    // A certificate table whose own last bytes make no tail.
    std::string table(24, '\xFF');
    // The table opens with its own length, 24, the same number that goes into the directory's size
    // field below.
    Put32(table, 0, uint32_t(table.size()));
    Put32(table, 4, 0x00020200);
    made.file += table;
    Put32(made.file, made.security, uint32_t(made.table));
    Put32(made.file, made.security + 4, uint32_t(table.size()));
    return made;
}

class PackageFileTest : public ::testing::Test {
protected:
    // The default name matters: the refusal texts expected below name setup.exe in the scratch
    // folder.
    std::string Write(const std::string& bytes, const std::string& name = "setup.exe")
    {
        std::string path = m_scratch / name;
        WriteFile(path, bytes);
        return path;
    }

    // The end and the signed flag that FindPackageEnd gives for bytes.
    int64_t End(const std::string& bytes, bool& isSigned)
    {
        std::string path = Write(bytes);
        CFile file(OpenForReading(path.c_str()));
        return FindPackageEnd(file.Get(), int64_t(bytes.size()), isSigned);
    }

    // ReadPackageTail over bytes; the message of its refusal, or "".
    std::string ReadTail(const std::string& bytes, CPackageTail& tail)
    {
        // The empty text stands for success, so a caller must compare the result with "" before it
        // relies on tail.
        std::string path = Write(bytes);
        CFile file(OpenForReading(path.c_str()));
        try {
            ReadPackageTail(file.Get(), path.c_str(), tail);
        } catch (const CError& error) {
            return error.m_message.m_text;
        }
        return "";
    }

    ScratchFolder m_scratch;
};

// One way to damage a sound signed volume. The members with defaults come last so that a row can
// leave them out.
struct EndRow {
    const char* label;
    std::function<void(Signed&)> damage;
    bool found; // the table is taken; else the plain rule (which fails)
    size_t padding = 0;
    bool plus = false;
};

TEST_F(PackageFileTest, SignedFirstVolumeEndsBeforeItsCertificateTable)
{
    // Makes a damage step that overwrites one 32-bit field. The offset is asked for when the step
    // runs, since it depends on the volume built for that row. The inner lambda captures by value
    // because at32's parameters are gone by then; where can be a plain function pointer because
    // the lambdas passed for it capture nothing.
    auto at32 = [](size_t (*where)(const Signed&), uint32_t value) {
        return [where, value](Signed& made) { Put32(made.file, where(made), value); };
    };
    auto security = [](const Signed& made) { return made.security; };
    auto securitySize = [](const Signed& made) { return made.security + 4; };
    auto none = [](Signed&) {};
    // Several rows sit one step from a limit. Seven bytes of padding pass and eight do not. The
    // table has 24 bytes, so sizes 23 and 25 miss the file's end by one either way. An optional
    // header of 96 + 32 + 7 = 135 bytes is one short of holding directory 4, and a count of four
    // covers directories 0 to 3 only. The offset 0xFFFFFFF0 plus 24 would wrap to 8 in 32-bit
    // arithmetic.
    const std::vector<EndRow> rows = {
        {"no padding", none, true},
        {"one byte of padding", none, true, 1},
        {"three bytes of padding", none, true, 3},
        {"seven bytes of padding", none, true, 7},
        {"PE32+ headers", none, true, 2, true},
        {"eight zero bytes are more than a signer pads", none, false, 8},
        {"a padding byte that is not zero",
         [](Signed& made) { made.file[made.table - 2] = 1; }, false, 4},
        {"no MZ", [](Signed& made) { made.file[1] = 'X'; }, false},
        {"e_lfanew past the end", [](Signed& made) { Put32(made.file, 0x3C, uint32_t(made.file.size() - 10)); },
         false},
        {"e_lfanew negative", [](Signed& made) { Put32(made.file, 0x3C, 0x80000000u); }, false},
        {"no PE signature", [](Signed& made) { made.file[kPeAt + 2] = 1; }, false},
        {"an unknown optional header", [](Signed& made) { Put16(made.file, kOptionalAt, 0x107); }, false},
        {"an optional header too short for the directory",
         [](Signed& made) { Put16(made.file, kPeAt + 20, 96 + 4 * 8 + 7); }, false},
        {"four data directories only", [](Signed& made) { Put32(made.file, kOptionalAt + 92, 4); }, false},
        {"no table", at32(security, 0), false},
        {"a table shorter than its header", at32(securitySize, 7), false},
        {"a table that ends before the file", at32(securitySize, 23), false},
        {"a table that runs past the file", at32(securitySize, 25), false},
        {"a table offset past 4 GiB with its size", at32(security, 0xFFFFFFF0u), false},
        {"a table inside the headers", [](Signed& made) {
             // Offset and size still add up to the file's end, so the table's position among the
             // headers is the only thing wrong.
             Put32(made.file, made.security, uint32_t(kOptionalAt + 8));
             Put32(made.file, made.security + 4, uint32_t(made.file.size() - kOptionalAt - 8));
         }, false},
        {"a table reaching into the tail", [](Signed& made) {
             // This table also ends with the file, but it starts 8 bytes before the package ends
             // and so claims the tail's last bytes.
             Put32(made.file, made.security, uint32_t(made.tailEnd - 8));
             Put32(made.file, made.security + 4, uint32_t(made.file.size() - made.tailEnd + 8));
         }, false},
    };
    for (const EndRow& row : rows) {
        SCOPED_TRACE(row.label);
        Signed made = MakeSigned(row.padding, Archive(), row.plus);
        row.damage(made);
        // Starts as true so that the rows that fall back prove that FindPackageEnd clears the flag
        // itself.
        bool isSigned = true;
        int32_t end = End(made.file, isSigned);
        CPackageTail tail;
        std::string refusal = ReadTail(made.file, tail);
        if (row.found) {
            EXPECT_EQ(end, int32_t(made.tailEnd));
            EXPECT_TRUE(isSigned);
            EXPECT_EQ(refusal, "");
            EXPECT_TRUE(tail.m_signed);
            EXPECT_STREQ(tail.m_setupName.m_text, "setup.exe");
            EXPECT_EQ(tail.m_pieceSize, int32_t(Archive().size()));
            EXPECT_EQ(tail.m_end, int32_t(made.tailEnd));
        } else {
            // The fallback puts the end at the file's size, where the last bytes are the table's
            // 0xFF filler. That is no tail, so reading it must be refused as well.
            EXPECT_EQ(end, int32_t(made.file.size()));
            EXPECT_FALSE(isSigned);
            EXPECT_NE(refusal, "") << "the plain rule reads the table's bytes as a tail";
        }
    }
}

TEST_F(PackageFileTest, CandidateEndsNeedATailThatStartsAnArchive)
{
    // A piece that is no ZIP archive is no package end, even before a
    // sound table; an empty piece and an empty archive are.
    struct PieceRow {
        const char* label;
        std::string piece;
        bool found;
    };
    // With the piece "MZ not a ZIP file" the table and the padding are sound, yet the end falls
    // back to the file's size: the piece's content decides here.
    const PieceRow rows[] = {
        {"not an archive", "MZ not a ZIP file", false},
        {"empty piece", "", true},
        {"empty archive", pack::BuildZip({}), true},
    };
    for (const PieceRow& row : rows) {
        SCOPED_TRACE(row.label);
        Signed made = MakeSigned(3, row.piece);
        bool isSigned = false;
        EXPECT_EQ(End(made.file, isSigned), int32_t(row.found ? made.tailEnd : made.file.size()));
        EXPECT_EQ(isSigned, row.found);
    }
}

TEST_F(PackageFileTest, UnsignedFirstVolumesEndWithTheFile)
{
    // The Windows stub's own headers (no table) and a file of no PE shape.
    for (const std::string& stub : {PeImage(), std::string(300, 'x'), std::string()}) {
        // The tail closes the file, so the end is the file's size by the plain rule. With the
        // empty stub the tail starts at offset 0, and there are no bytes before it to search for a
        // digest block.
        std::string file = stub + pack::BuildTail("s", "z", 3, "PK\3");
        bool isSigned = true;
        EXPECT_EQ(End(file, isSigned), int32_t(file.size()));
        EXPECT_FALSE(isSigned);
        CPackageTail tail;
        EXPECT_EQ(ReadTail(file, tail), "");
        // -1 means that no digest block was found, unlike 0, which is a block that records no
        // digests.
        EXPECT_EQ(tail.m_digestCount, -1);
    }
}

// Builds a block by hand so that its fields can contradict each other: the digests, then 16 bytes
// holding count, signature and length. A consistent length covers those 16 bytes too, so two
// digests give 2 * 32 + 16 = 80. Counts outside 1 to 99 get no digest bytes, which keeps the huge
// and negative ones cheap to build. The signature must have eight characters, or the block changes
// size.
std::string Block(int32_t count, uint32_t length, const char* signature = "SHA256VD")
{
    std::string block(size_t(count > 0 && count < 100 ? count : 0) * 32, 'd');
    block.resize(block.size() + 16);
    Put32(block, block.size() - 16, uint32_t(count));
    block.replace(block.size() - 12, 8, signature);
    Put32(block, block.size() - 4, length);
    return block;
}

TEST_F(PackageFileTest, DigestBlocksThatDoNotHoldTogetherAreABadFirstVolume)
{
    struct BlockRow {
        const char* label;
        std::string block;
        int32_t count; // as read; -1: no block; -2: refused
    };
    // A wrong signature means no block at all, while a right one with bad numbers is refused. For
    // the count -1 and for 0x7FFFFFF the length works out to 0xFFFFFFF0 both times, in agreement
    // with the count, so a check of length against count alone would let them pass. The last row
    // keeps just the closing 16 bytes of a block that claims 2576, more than the 1024-byte image
    // of the signed form can make up for.
    const BlockRow rows[] = {
        {"two digests", pack::BuildDigestBlock({std::string(32, 'a'), std::string(32, 'b')}), 2},
        {"no digests", pack::BuildDigestBlock({}), 0},
        {"another signature", Block(2, 80, "SHA256VE"), -1},
        {"a length one too long", Block(2, 81), -2},
        {"a length one too short", Block(2, 79), -2},
        {"a count one too large", Block(3, 80), -2},
        {"a negative count", Block(-1, 16 - 32), -2},
        {"a count whose digests pass 2 GiB", Block(0x7FFFFFF, 16 + 32u * 0x7FFFFFF), -2},
        {"a block longer than the file before the tail", Block(80, 16 + 32 * 80).substr(32 * 80), -2},
    };
    const std::string piece = Archive();
    for (bool signedFile : {false, true})
        for (const BlockRow& row : rows) {
            SCOPED_TRACE(std::string(row.label) + (signedFile ? ", signed" : ""));
            // Each block is tried behind a PE image with padding and a table after the tail, and
            // also at the very start of a file that ends with its tail.
            std::string file = signedFile ? MakeSigned(5, piece, false, row.block).file
                                          : row.block + pack::BuildTail("setup.exe", "z", 99999, piece);
            CPackageTail tail;
            std::string refusal = ReadTail(file, tail);
            if (row.count == -2) {
                EXPECT_EQ(refusal, "File " + (m_scratch / "setup.exe") + " is bad or corrupted.");
                continue;
            }
            ASSERT_EQ(refusal, "");
            EXPECT_EQ(tail.m_digestCount, row.count);
            if (row.count >= 0) {
                // A tail is 16 fixed bytes, the 9 of "setup.exe", the 1 of "z" and the piece. The
                // digests start where the block does, which is offset 0 in the unsigned file and
                // 1024 in the signed one.
                size_t tailStart = size_t(tail.m_end) - (16 + 9 + 1 + piece.size());
                EXPECT_EQ(tail.m_digestsAt, int32_t(tailStart - row.block.size()));
            }
            EXPECT_EQ(tail.m_signed, signedFile);
        }
}

TEST_F(PackageFileTest, JoinChecksTheVolumesAgainstTheirDigests)
{
    // Level 0 stores the data uncompressed. 3000 equal bytes would otherwise shrink to far fewer
    // than the 2000 that the cuts below need, and substr throws when it starts past the end.
    const std::string archive = pack::BuildZip({[] {
        pack::ZipEntry entry;
        entry.name = "data.bin";
        entry.data = std::string(3000, 'q');
        entry.level = 0;
        return entry;
    }()});
    const std::string one = archive.substr(1000, 1000), two = archive.substr(2000);
    const std::string first = m_scratch / "setup.exe";
    struct JoinRow {
        const char* label;
        std::vector<std::string> recorded; // digests in the first volume
        std::vector<std::string> volumes;  // on disk
        int refused;                       // the volume named; 0: joined
    };
    // Volumes count from 1. In the last row the archive is complete after volume 2, so the third
    // recorded digest belongs to a volume that is not on disk, and that one is named.
    const std::vector<JoinRow> rows = {
        {"every volume as recorded", {pack::Sha256(one), pack::Sha256(two)}, {one, two}, 0},
        {"a volume that differs", {pack::Sha256(one), pack::Sha256(two)}, {one, two + "x"}, 2},
        {"a volume past the recorded count", {pack::Sha256(one)}, {one, two}, 2},
        {"no digests recorded at all", {}, {one, two}, 1},
        {"an archive that ends before its last recorded volume",
         {pack::Sha256(one), pack::Sha256(two), pack::Sha256("")}, {one, two}, 3},
    };
    for (const JoinRow& row : rows) {
        SCOPED_TRACE(row.label);
        // The tail states the whole archive's size but carries its first 1000 bytes; the rest has
        // to come from the volumes.
        Write(pack::BuildDigestBlock(row.recorded) +
              pack::BuildTail("data.bin", "z", uint32_t(archive.size()), archive.substr(0, 1000)));
        // Each row writes both volumes anew, so the altered second volume of one row does not
        // reach the next.
        for (size_t i = 0; i < row.volumes.size(); ++i)
            Write(row.volumes[i], "setup.z0" + std::to_string(i + 1));
        CFile stub(OpenForReading(first.c_str()));
        // Removes the joined file of the row before, so that the comparison below can see only
        // this row's bytes.
        DeletePath((m_scratch / "joined.zip").c_str());
        CFile joined(CreateNewFile((m_scratch / "joined.zip").c_str(), 0644, nullptr));
        std::string refusal;
        try {
            CPackageTail tail;
            ReadPackageTail(stub.Get(), first.c_str(), tail);
            JoinVolumes(stub.Get(), first.c_str(), tail, joined.Get(), m_scratch.Path().c_str());
        } catch (const CError& error) {
            refusal = error.m_message.m_text;
        }
        // Closed on both outcomes, and before the file is read back by its path.
        joined.Close();
        if (row.refused == 0) {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(ReadFile(m_scratch / "joined.zip"), archive);
        } else {
            std::string volume = (m_scratch / "setup.z0") + std::to_string(row.refused);
            EXPECT_EQ(refusal, "File " + volume + " is bad or corrupted.");
        }
    }
}

} // namespace
