// SPDX-License-Identifier: Zlib
// The writer's arithmetic at the 2 GiB limits, which no end-to-end test can
// reach, streamed ZIP entries against entries built in memory, and what
// other readers make of the archives that the ZIP writer writes.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <zlib.h>

#include "PackageWriter.h"
#include "PackageLayout.h"
#include "ZipWriter.h"
#include "harness/OtherReaders.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"
#include "harness/VolumeName.h"
#include "harness/ZipEntries.h"

namespace tooltest {

using namespace sfxtest;
namespace {

// This is 2^31 - 1, one byte short of 2 GiB. The tail's total counts its own 17 bytes as well as
// the first piece, so a single file turns large at 2147483631 archive bytes, not at 2147483648.
const uint64_t kLimit = 0x7FFFFFFF; // what the tail's 32-bit fields hold
const uint64_t kStub = 1000;
// 1000 + 16 + 1 = 1017, the figure that the refusal message below has to quote. A change to the
// header size or the test prefix must change both.
const uint64_t kOverhead = kStub + 16 + 1; // no setup name, prefix "z"
const uint64_t kGiB = uint64_t(1) << 30;

// What a plan must come to: the archive described by the tail alone, the added large block, or an
// exception instead of a plan.
enum class Form { Classic, Large, Refused };

// One planning input and its outcome. A volumeSize of 0 means one file with no continuation
// volumes; error is read only for Refused and is null otherwise.
struct PlanCase {
    const char* name;
    uint64_t archive;
    uint64_t volumeSize;
    Form form;
    const char* error; // part of the message when refused
};

// The arithmetic of packages as earlier versions wrote them (no padding,
// no digest block), and where the classic tail ends and the large form
// begins.
TEST(PackagePlan, CutsVolumesAndTakesTheLargeFormWhereTheTailCannotHoldThePackage)
{
    const uint64_t tail = 16 + 1; // the tail without its piece
    // Most of the cases sit in pairs either side of a boundary. In "volumes", 2017 - 1017 leaves a
    // first piece of 1000, and the other 4000 bytes become volumes of 2017 and 1983. With volumes
    // of 3 GiB an archive of kLimit bytes fits the size field, but piece and tail together do not,
    // so the form is large.
    const PlanCase cases[] = {
        {"one file", 5000, 0, Form::Classic, nullptr},
        {"volumes", 5000, 2017, Form::Classic, nullptr},
        {"first piece of one byte", 5000, kOverhead + 1, Form::Classic, nullptr},
        {"no room for a piece", 5000, kOverhead, Form::Refused,
         "leaves no room after the stub and the header (1017 bytes)"},
        {"largest tail that holds its piece", kLimit - tail, 0, Form::Classic, nullptr},
        {"a piece a byte too large for the tail", kLimit - tail + 1, 0, Form::Large, nullptr},
        {"largest archive in classic volumes", kLimit, 650u << 20, Form::Classic, nullptr},
        {"archive of 2 GiB", kLimit + 1, 650u << 20, Form::Large, nullptr},
        {"volumes larger than the tail's fields", kLimit, 3 * kGiB, Form::Large, nullptr},
        {"5 GiB in volumes of 1 GiB", 5 * kGiB, kGiB, Form::Large, nullptr},
        {"8 GiB in one file", 8 * kGiB, 0, Form::Large, nullptr},
        {"the largest archive", pack::kMaxArchive, 0, Form::Large, nullptr},
        {"an archive of 2^63 bytes", pack::kMaxArchive + 1, 0, Form::Refused, "smaller than 2^63 bytes"},
    };
    for (const PlanCase& test : cases) {
        SCOPED_TRACE(test.name);
        pack::PackageOptions options;
        options.volumeSize = test.volumeSize;
        // Without padding or digests the first volume is exactly the sum of its fixed parts and
        // its piece, so odd sizes such as 2017 can be filled to the byte.
        options.align = false;
        options.digests = false;
        if (test.form == Form::Refused) {
            try {
                pack::PlanPackage(kStub, test.archive, options);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find(test.error), std::string::npos) << error.what();
            }
            // Only the refusal for the archive's own size has to agree with ArchiveLimit. The case
            // without room fails because of its volume size, and its 5000 bytes may well be under
            // the limit.
            if (test.volumeSize == 0) {
                EXPECT_GT(test.archive, pack::ArchiveLimit(kStub, options))
                    << "the limit given to the archive builder lets it through";
            }
            continue;
        }
        EXPECT_LE(test.archive, pack::ArchiveLimit(kStub, options));
        pack::PackagePlan plan = pack::PlanPackage(kStub, test.archive, options);
        EXPECT_EQ(plan.large, test.form == Form::Large);
        EXPECT_EQ(plan.LargeBlock(), plan.large ? 28u : 0u);
        // 1017 bytes in the classic form and 1045 in the large one. With 5 GiB in volumes of 1 GiB
        // the first piece is thus 1 GiB - 1045, followed by four full volumes and a last one of
        // 1045 bytes.
        uint64_t fixed = kOverhead + plan.LargeBlock();
        EXPECT_EQ(plan.FirstVolume(kStub, options), fixed + plan.firstPiece);
        if (!plan.large) {
            EXPECT_LE(tail + plan.firstPiece, kLimit);
        }
        uint64_t sum = plan.firstPiece;
        // Without a volume size the bound is the whole package, which comes down to the piece
        // being no larger than the archive.
        EXPECT_LE(fixed + plan.firstPiece, test.volumeSize ? test.volumeSize : fixed + test.archive);
        for (size_t i = 0; i < plan.volumes.size(); ++i) {
            EXPECT_GT(plan.volumes[i], 0u);
            EXPECT_LE(plan.volumes[i], test.volumeSize);
            // The last volume alone may be short, and the check above keeps it from being empty,
            // so an archive that divides evenly gets no extra volume.
            if (i + 1 < plan.volumes.size()) {
                EXPECT_EQ(plan.volumes[i], test.volumeSize);
            }
            sum += plan.volumes[i];
        }
        EXPECT_EQ(sum, test.archive);
        // Once the archive does not fit behind the fixed parts, the first volume must be used to
        // its last byte; a shorter one would still pass the sum above.
        if (test.volumeSize && test.archive > test.volumeSize - fixed) {
            EXPECT_EQ(fixed + plan.firstPiece, test.volumeSize) << "the first volume is not full";
        }
    }
}

// With alignment, digests, options and room kept free for a signature:
// the first volume is a multiple of 8 long, never longer than the volume
// size less the room, and full (to the multiple of 8 below that) whenever
// the archive continues; its digest block counts every continuation
// volume; the large form adds its block.
TEST(PackagePlan, AlignsTheFirstVolumeAndMakesRoomForTheBlocks)
{
    // Each group crosses its own archives with its own volume sizes. Crossing the groups with each
    // other would ask for plans such as 3 GiB in volumes of 1200 bytes, about 2.7 million volumes
    // each.
    struct Sizes {
        std::vector<uint64_t> archives, volumeSizes;
    };
    // 1200, 1201, 1207 and 1208 surround one step of the alignment: the first three all round down
    // to 1200 and the last is a multiple of 8 itself. The second group does the same around the
    // limit of the tail.
    const Sizes sizes[] = {
        {{1, 5000, 77777, uint64_t(1) << 20}, {0, 1200, 1201, 1207, 1208, 2017, 4096, 100000}},
        {{kLimit - 17, kLimit + 5, 3 * kGiB + 1}, {0, kGiB + 3, 700u << 20, kLimit + 1}},
    };
    pack::StubOptions chosen;
    chosen.flags = pack::kOptionProgress | pack::kOptionExitCode;
    chosen.title = "Setup";
    for (const Sizes& group : sizes)
        for (uint64_t archive : group.archives)
            for (uint64_t volumeSize : group.volumeSizes)
                for (bool digests : {true, false})
                    for (bool withOptions : {false, true})
                        for (uint64_t room : {uint64_t(0), uint64_t(16) << 10}) {
                            SCOPED_TRACE("archive " + std::to_string(archive) + ", volume size " +
                                         std::to_string(volumeSize) + (digests ? ", digests" : "") +
                                         (withOptions ? ", options" : "") + ", room " + std::to_string(room));
                            // align is not set here, so the multiples of 8 expected below rest on
                            // its default being on.
                            pack::PackageOptions options;
                            options.volumeSize = volumeSize;
                            options.digests = digests;
                            options.firstVolumeRoom = room;
                            if (withOptions)
                                options.stubOptions = chosen;
                            // With the title "Setup" this is 20 + 5 = 25 bytes, an odd length that
                            // the padding has to make up for.
                            uint64_t optionsBlock = withOptions ? 20 + chosen.title.size() : 0;
                            // The longest first volume allowed: 1207 without room gives 1200, and
                            // 100000 with 16384 kept free gives 83616. The comparison comes first
                            // because the subtraction is unsigned and would wrap when the room
                            // exceeds the volume size.
                            uint64_t usable = volumeSize > room ? (volumeSize - room) / 8 * 8 : 0;
                            pack::PackagePlan plan;
                            try {
                                plan = pack::PlanPackage(kStub, archive, options);
                            } catch (const std::runtime_error& error) {
                                std::string message = error.what();
                                // This refusal has its own message and is expected whatever the
                                // archive, so it is sorted out before the general one.
                                if (volumeSize != 0 && room >= volumeSize) {
                                    EXPECT_NE(message.find("the room kept free for a signature"), std::string::npos)
                                        << message;
                                    continue;
                                }
                                // Only a volume size too small for even one
                                // volume of digests after the stub and the header.
                                EXPECT_NE(message.find("leaves no room"), std::string::npos) << message;
                                // A refusal is right only if the fixed parts really fill the
                                // usable length. For 5000 bytes in volumes of 1200 with digests, 5
                                // volumes take 16 + 160 bytes, and 1017 + 176 = 1193 still leaves
                                // 7, so it must be planned; the options block raises that to 1218,
                                // and refusing is correct.
                                EXPECT_LE(usable, kOverhead + optionsBlock +
                                                      (digests ? 16 + 32 * (archive / volumeSize + 1) : 0));
                                continue;
                            }
                            // The converse of the first refusal above: a plan that comes back
                            // although the room takes up the whole volume is an error too.
                            EXPECT_FALSE(volumeSize != 0 && room >= volumeSize) << "the room leaves nothing";
                            uint64_t first = plan.FirstVolume(kStub, options);
                            EXPECT_EQ(first % 8, 0u);
                            EXPECT_LT(plan.padding, 8u);
                            EXPECT_EQ(plan.optionsBlock, optionsBlock);
                            // When the volume size cuts the archive, the large block takes its 28
                            // bytes from the first piece. Adding them back asks whether the
                            // classic tail could have held the piece it would have had; in the
                            // classic form the term is 0.
                            EXPECT_EQ(plan.large,
                                      archive > kLimit || 17 + plan.firstPiece + plan.LargeBlock() > kLimit);
                            // Every byte of the first volume is accounted for. A single file of
                            // 5000 archive bytes without options comes to 6017, so 7 bytes of
                            // padding bring it to 6024.
                            EXPECT_EQ(first, kOverhead + plan.padding + plan.LargeBlock() + optionsBlock +
                                                 plan.digestBlock + plan.firstPiece);
                            // The block's size depends on the number of volumes, which depends on
                            // the first piece, which shrinks as the block grows. Checking it
                            // against the final list shows that the plan settled on figures that
                            // agree. A package without continuation volumes has no block even with
                            // digests on.
                            EXPECT_EQ(plan.digestBlock,
                                      digests && !plan.volumes.empty() ? 16 + 32 * plan.volumes.size() : 0u);
                            uint64_t sum = plan.firstPiece;
                            for (size_t i = 0; i < plan.volumes.size(); ++i) {
                                EXPECT_GT(plan.volumes[i], 0u);
                                EXPECT_LE(plan.volumes[i], volumeSize);
                                if (i + 1 < plan.volumes.size()) {
                                    EXPECT_EQ(plan.volumes[i], volumeSize);
                                }
                                sum += plan.volumes[i];
                            }
                            EXPECT_EQ(sum, archive);
                            if (volumeSize) {
                                EXPECT_LE(first, volumeSize - room);
                            }
                            if (!plan.volumes.empty()) {
                                // For 5000 bytes in volumes of 1200 with digests and no options,
                                // the fixed 1193 bytes leave 7 to fill, and the first volume must
                                // come out at exactly 1200.
                                EXPECT_EQ(first, usable) << "the first volume is not full";
                            }
                        }
}

// zlib's inflate of a raw deflate stream; throws when it is not one
// complete stream.
std::string Inflate(const std::string& stream)
{
    z_stream inflater{};
    // Negative window bits tell zlib to expect bare deflate data, without the zlib header and
    // checksum, which is how ZIP entries hold it.
    if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK)
        throw std::runtime_error("inflate cannot start");
    inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    inflater.avail_in = uInt(stream.size());
    std::string out;
    char buffer[65536];
    int result;
    // Z_OK means that there was progress but no end yet. A truncated stream leaves the loop too,
    // because inflate answers Z_BUF_ERROR once it has neither input nor progress.
    do {
        inflater.next_out = reinterpret_cast<Bytef*>(buffer);
        inflater.avail_out = sizeof(buffer);
        result = inflate(&inflater, Z_NO_FLUSH);
        out.append(buffer, sizeof(buffer) - inflater.avail_out);
    } while (result == Z_OK);
    // Leftover input counts as failure. If a joined piece were still marked as final, inflate
    // would report the end there with the following piece unread, and this is what catches it.
    bool whole = result == Z_STREAM_END && inflater.avail_in == 0;
    inflateEnd(&inflater);
    if (!whole)
        throw std::runtime_error("not one complete deflate stream");
    return out;
}

// Text of more than one piece of the stronger encoder (4 MiB).
std::string LongText()
{
    std::string text;
    // 9 MiB makes three pieces, two full ones of 4 MiB and a rest, so there is a middle piece with
    // a join on both sides. The numbers depend only on the length so far, which keeps the text the
    // same on every run.
    while (text.size() < (9u << 20))
        text += "more than one chunk of text " + std::to_string(text.size() * 7919 % 100003) + "\n";
    return text;
}

// The stronger levels make one deflate stream of their pieces, smaller
// than zlib's best.
TEST(ZipWriterLevels, StrongerLevelsMakeOneSmallerStream)
{
    std::string text = LongText();
    std::string zlib9 = pack::Deflate(text, 9);
    for (int level : {10, 12}) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::string stronger = pack::Deflate(text, level);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
        EXPECT_TRUE(Inflate(stronger) == text);
        EXPECT_LT(stronger.size(), zlib9.size());
    }
    // Noise hardly compresses, so only the round trip is checked, not the size. The 5000 bytes
    // beyond 4 MiB force a second, short piece.
    std::string noise = NoiseBytes((4u << 20) + 5000, 8);
    EXPECT_TRUE(Inflate(pack::Deflate(noise, 10)) == noise);
}

// A piece's stream continued ends on a byte boundary wherever its last
// bit fell: one byte more when fewer than the stored block's three header
// bits were left in it.
TEST(ZipWriterLevels, ContinuedStreamsJoinAtEveryBitOfTheLastByte)
{
    // Collects how many bytes MakeContinuable added. An empty stored block has three header bits,
    // is filled up to a byte boundary and then takes four length bytes: 4 more when the bits fit
    // into the last byte, 5 when, say, only two bits were free.
    std::set<size_t> grown;
    for (size_t size = 0; size < 300; ++size) {
        // Length and content change on every round, which moves the last bit of the compressed
        // stream through the positions in its byte.
        std::string first = TextBytes(size + 1).substr(size / 2) + std::to_string(size);
        std::string second = NoiseBytes(size % 37 + 1, uint32_t(size));
        std::string stream = pack::Deflate(first, 12);
        size_t complete = stream.size();
        pack::MakeContinuable(stream);
        grown.insert(stream.size() - complete);
        ASSERT_TRUE(Inflate(stream + pack::Deflate(second, 12)) == first + second) << "size " << size;
    }
    // Both values must have occurred. A set with only one of them would mean that the loop never
    // reached the other bit positions and proved nothing about them.
    EXPECT_EQ(grown, (std::set<size_t>{4, 5}));
}

// An entry read from a stream must give the same archive as one held in memory, headers and
// directory included, so the checks made on either way of writing count for both.
TEST(ZipWriterStream, GivesTheBytesOfAnEntryInMemory)
{
    std::string text = LongText();
    // A run that compresses extremely well, noise that does not, an empty entry and a text of
    // several pieces.
    for (const std::string& data : {std::string(100000, 'a'), NoiseBytes(70000, 5), std::string(), text}) {
        for (int level : {0, 1, 9, 10, 12}) {
            if (level == 12 && data.size() > (4u << 20))
                continue; // its pieces are joined as level 10's are, which is faster
            pack::ZipEntry entry;
            entry.name = "dir/file.bin";
            entry.data = data;
            entry.level = level;
            entry.unixMode = 0100755;
            std::ostringstream inMemory;
            pack::ZipWriter memoryWriter(inMemory);
            memoryWriter.Add(entry);
            memoryWriter.Finish();

            std::istringstream in(data);
            std::ostringstream streamed;
            pack::ZipWriter streamWriter(streamed);
            uint64_t reported = 0;
            // The callback's value is assigned, not added up, so it has to be the running total;
            // the last call must have reached the full size.
            streamWriter.AddStream(entry, in, data.size(), [&](uint64_t read) { reported = read; });
            streamWriter.Finish();
            EXPECT_EQ(streamed.str(), inMemory.str()) << "size " << data.size() << ", level " << level;
            EXPECT_EQ(reported, data.size());
        }
    }
}

// The size is given before the content is read, so a source that grows or shrinks meanwhile must
// be reported, not recorded with a wrong size.
TEST(ZipWriterStream, RefusesContentThatIsNotTheSizeGiven)
{
    pack::ZipEntry entry;
    entry.name = "changing";
    // One byte too few and one too many for the ten in the stream: the first has data left over,
    // the second runs out early.
    for (uint64_t size : {uint64_t(9), uint64_t(11)}) {
        std::istringstream in("0123456789");
        std::ostringstream out;
        pack::ZipWriter writer(out);
        try {
            writer.AddStream(entry, in, size);
            ADD_FAILURE() << "size " << size << " taken for 10 bytes";
        } catch (const std::runtime_error& error) {
            // The message has to begin its explanation with the entry's name, so that the user
            // learns which file changed.
            EXPECT_NE(std::string(error.what()).find("changing: "), std::string::npos) << error.what();
        }
    }
}

// One archive with every kind of entry, read back by independent programs, shows that the format
// is right and not merely consistent with the project's own reader.
TEST(ZipWriterReaders, ReadEveryKindOfEntryAsWritten)
{
    std::string text = TextBytes(3u << 20);
    std::vector<pack::ZipEntry> entries{
        Entry("stored.txt", "kept as it is\n", pack::kMethodStored),
        Entry("deflated.txt", text),
        Entry("noise.bin", NoiseBytes(70000, 9)), // deflate gives up: stored
        Entry("empty-stored", "", pack::kMethodStored),
        Entry("empty-deflated", ""),
        Entry("docs/", "", pack::kMethodStored),
        Entry("docs/deep/inner file.txt", "spaces in the name\n"),
        FileEntry("bin/tool", "#!/bin/sh\n", 0100755),
        FileEntry("fat.txt", "no POSIX mode\n", 0),
        Entry("donn\xC3\xA9" "es/\xE6\x95\xB0\xE6\x8D\xAE.txt", "a UTF-8 name\n"), // données/数据.txt
    };
    for (int level = 0; level <= pack::kMaxLevel; ++level) {
        pack::ZipEntry entry = Entry("level" + std::to_string(level) + ".txt", text.substr(0, 200000));
        entry.level = level;
        entries.push_back(entry);
    }
    // Beyond one piece of the stronger encoder.
    pack::ZipEntry pieces = Entry("pieces.txt", LongText());
    pieces.level = 12;
    entries.push_back(pieces);
    std::ostringstream archive;
    pack::ZipWriter writer(archive);
    for (const pack::ZipEntry& entry : entries)
        writer.Add(entry);
    pack::ZipEntry streamed = Entry("streamed.bin", NoiseBytes(300000, 3) + text.substr(0, 300000));
    std::istringstream in(streamed.data);
    writer.AddStream(streamed, in, streamed.data.size());
    // Appended only after the loop has added the others; earlier it would be written twice. It
    // must still be in the list, as the expected contents are taken from there.
    entries.push_back(streamed);
    writer.Finish();

    ScratchFolder scratch;
    WriteFile(scratch / "kinds.zip", archive.str());
    EXPECT_EQ(CheckWithOtherReaders(scratch / "kinds.zip", ContentsOf(entries)), "");

    // Many small entries: a central directory of some size.
    std::vector<pack::ZipEntry> many;
    // The first file is empty and each next one is a byte longer, spread over seven folders.
    for (int i = 0; i < 500; ++i)
        many.push_back(Entry("many/" + std::to_string(i % 7) + "/file" + std::to_string(i), NoiseBytes(size_t(i), uint32_t(i))));
    WriteFile(scratch / "many.zip", pack::BuildZip(many));
    EXPECT_EQ(CheckWithOtherReaders(scratch / "many.zip", ContentsOf(many)), "");
}

// The classic end record holds up to 65,534 entries; from 65,535 on the
// ZIP64 end record holds the count, and the classic one marks it; every
// entry stays in the classic form.
TEST(ZipWriterZip64, EndRecordsOnlyFromTheCountThatTheClassicOneCannotHold)
{
    ScratchFolder scratch;
    // 65535 is 0xFFFF, the very value that marks the 16-bit count as deferred to the ZIP64 record,
    // so 65534 is the largest count that the classic field can state.
    for (size_t count : {size_t(65534), size_t(65535)}) {
        SCOPED_TRACE(std::to_string(count) + " entries");
        std::vector<pack::ZipEntry> entries;
        for (size_t i = 0; i < count; ++i)
            entries.push_back(Entry("d" + std::to_string(i % 50) + "/" + std::to_string(i), std::to_string(i)));
        std::string path = scratch / (std::to_string(count) + ".zip");
        WriteFile(path, pack::BuildZip(entries));
        ZipLayout zip = ReadZipLayout(path);
        bool zip64 = count > 65534;
        EXPECT_EQ(zip.zip64End, zip64);
        EXPECT_EQ(zip.classicCount, zip64 ? 0xFFFF : count);
        EXPECT_EQ(zip.count, count);
        // Size and start of the directory still fit 32 bits at both counts, so the classic record
        // must keep the real values and mark nothing but the count.
        EXPECT_EQ(zip.classicDirectorySize, zip.directorySize);
        EXPECT_EQ(zip.classicDirectoryStart, zip.directoryStart);
        ASSERT_EQ(zip.records.size(), count);
        // Version 20 is the classic requirement, where ZIP64 entries ask for 45. The loop stops at
        // the first offender, or one mistake could report 65535 failures.
        for (const ZipRecordLayout& record : zip.records)
            if (record.zip64Field || record.localZip64Field || record.versionNeeded != 20) {
                ADD_FAILURE() << record.name << " is no classic entry";
                break;
            }
        if (zip64) {
            EXPECT_EQ(CheckWithOtherReaders(path, ContentsOf(entries)), "");
        }
    }
}

// A size given by the damage overrides is written as given, in the
// classic field, even the ZIP64 mark.
TEST(ZipWriterZip64, DamageOverridesStayInTheClassicFields)
{
    pack::ZipEntry bomb = Entry("bomb.bin", "small");
    // Five bytes of content claim 4 GiB - 1. That number is also the mark for a size held in a
    // ZIP64 field, so a writer that looked only at the value would add such a field.
    bomb.uncompressedSize = 0xFFFFFFFFu;
    ScratchFolder scratch;
    WriteFile(scratch / "bomb.zip", pack::BuildZip({bomb}));
    ZipLayout zip = ReadZipLayout(scratch / "bomb.zip");
    ASSERT_EQ(zip.records.size(), 1u);
    EXPECT_FALSE(zip.records[0].zip64Field);
    EXPECT_FALSE(zip.records[0].localZip64Field);
    EXPECT_EQ(zip.records[0].fixedUncompressed, 0xFFFFFFFFu);
    EXPECT_EQ(zip.records[0].versionNeeded, 20);
}

// Tests the checking itself: CheckWithOtherReaders returns an empty string on success, which means
// something only if each reader demonstrably speaks up when an archive is wrong.
TEST(ZipWriterReaders, EachReaderSeesADamagedEntry)
{
    ScratchFolder scratch;
    pack::ZipEntry damaged = Entry("damaged.txt", "the data that the CRC does not match\n");
    damaged.crc = 0x12345678;
    std::vector<pack::ZipEntry> entries{Entry("good.txt", "fine\n"), damaged};
    WriteFile(scratch / "damaged.zip", pack::BuildZip(entries));
    ZipContents expected = ContentsOf(entries);
    std::string problems = CheckWithOtherReaders(scratch / "damaged.zip", expected);
    // Every reader is looked for by name, since one that was skipped or ignored would otherwise
    // hide behind the complaints of the others.
    for (const char* reader : {"unzip -t", "bsdtar", "zipfile"})
        EXPECT_NE(problems.find(reader), std::string::npos) << reader << " missed the damage:\n" << problems;

    // A sound archive that holds other files than expected.
    WriteFile(scratch / "sound.zip", pack::BuildZip({entries[0]}));
    // The archive holds good.txt alone, while the expected contents now have another text for it
    // and still list damaged.txt. One call therefore has to report both a difference and a missing
    // entry.
    expected["good.txt"] = TreeItem::MakeFile("other\n");
    problems = CheckWithOtherReaders(scratch / "sound.zip", expected);
    for (const char* reader : {"unzip read", "bsdtar read", "zipfile read"})
        EXPECT_NE(problems.find(reader), std::string::npos) << reader << " missed the difference:\n" << problems;
    EXPECT_NE(problems.find("no entry damaged.txt"), std::string::npos) << problems;
}

} // namespace
} // namespace tooltest
