// SPDX-License-Identifier: Zlib
// The options block: its bytes, the titles it takes and refuses, where the
// package writer puts it (read back by the tests' own layout reader and by
// the tools' reader), and the blocks that the tools' reader refuses.
#include <gtest/gtest.h>

#include "FakeStub.h"
#include "OptionsBlock.h"
#include "PackageLayout.h"
#include "PackageWriter.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"
#include "harness/ZipEntries.h"

namespace tooltest {

using namespace sfxtest;
namespace {

// Lowest byte first: 25 gives the bytes 19 00 00 00 in hexadecimal. The expected blocks are built
// with this and not with the packager's own code, so that a mistake there cannot hide itself.
std::string Le32(uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

TEST(OptionsBlock, HoldsTheFlagsAndTheTitle)
{
    pack::StubOptions options;
    options.flags = pack::kOptionProgress | pack::kOptionUnattended;
    options.title = "Caf\xC3\xA9";
    // The title's length counts bytes, not characters: the accented letter takes two, which makes
    // 5. The block's last number covers the whole block, itself included: 4 + 4 + 5 + 8 + 4 = 25.
    EXPECT_EQ(pack::BuildOptionsBlock(options), Le32(9) + Le32(5) + "Caf\xC3\xA9" + "SFXOPT01" + Le32(25));
    EXPECT_EQ(pack::OptionsBlockSize(options), 25u);

    options.flags = pack::kOptionPassArguments | pack::kOptionExitCode;
    // The title has to go along with the progress flag, as a title without that flag is refused,
    // which a case below checks.
    options.title.clear();
    // Without a title the block has its least size, 4 + 4 + 8 + 4 = 20 bytes; the title's length
    // is still written, as zero.
    EXPECT_EQ(pack::BuildOptionsBlock(options), Le32(6) + Le32(0) + "SFXOPT01" + Le32(20));

    struct Refused {
        uint32_t flags;
        std::string title;
        const char* message;
    };
    // One case for each rule: a flag bit outside the known ones, a title without the progress
    // window, and a zero byte in a title. The last needs the length 3, or the string would end at
    // the zero.
    const Refused refused[] = {
        {16, "", "unknown stub option bits 16"},
        {pack::kOptionExitCode, "Setup", "a title is only for the progress window"},
        {pack::kOptionProgress, std::string("a\0b", 3), "it holds a zero byte"},
    };
    for (const Refused& test : refused) {
        SCOPED_TRACE(test.message);
        options.flags = test.flags;
        options.title = test.title;
        try {
            pack::BuildOptionsBlock(options);
            // Reached only if the block was built without an exception, which is the failure this
            // loop looks for.
            ADD_FAILURE() << "written";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos) << error.what();
        }
    }
}

TEST(OptionsBlock, TakesStrictUtf8TitlesWithoutControlCharacters)
{
    struct TitleCase {
        std::string title;
        const char* refusal; // part of it, or "" for a title taken
    };
    // The limit counts characters, not bytes: 192 + 1 + 63 is 256 characters in 258 bytes and is
    // taken, while 257 plain letters are refused. The refused UTF-8 covers overlong forms, a
    // surrogate, a value past the last code point, a cut sequence and a lone continuation byte.
    // The literal before "31m" is split because the digits would otherwise be read as part of the
    // hexadecimal escape.
    const TitleCase cases[] = {
        {"", ""},
        {"Example Setup 2.1 (x86)", ""},
        {"\xCE\x95\xCE\xB3\xCE\xBA\xCE\xB1\xCF\x84\xCE\xAC\xCF\x83\xCF\x84\xCE\xB1\xCF\x83\xCE\xB7", ""},
        {"\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97", ""}, // セットアップ
        {"\xF0\x9F\x93\xA6 \xC2\xA0no-break", ""},
        {std::string(256, 'x'), ""},
        {std::string(192, 'x') + "\xE2\x82\xAC" + std::string(63, 'b'), ""}, // 256 characters, 258 bytes
        {std::string(257, 'x'), "longer than 256 characters"},
        {std::string("a\0b", 3), "zero byte"},
        {"tab\there", "control character"},
        {"line\nbreak", "control character"},
        {"bell\x07", "control character"},
        {"delete\x7F", "control character"},
        {"c1\xC2\x9B" "31m", "control character"},
        {"latin1 caf\xE9", "not valid UTF-8"},
        {"overlong \xC0\xAF", "not valid UTF-8"},
        {"overlong \xE0\x80\xAF", "not valid UTF-8"},
        {"surrogate \xED\xA0\x80", "not valid UTF-8"},
        {"past U+10FFFF \xF4\x90\x80\x80", "not valid UTF-8"},
        {"cut short \xE2\x82", "not valid UTF-8"},
        {"lone continuation \x80", "not valid UTF-8"},
    };
    for (const TitleCase& test : cases) {
        SCOPED_TRACE(test.title);
        std::string refusal = pack::TitleRefusal(test.title);
        // An accepted title needs a comparison of its own: searching for an empty text succeeds in
        // any refusal, so the check below would pass for a title wrongly refused.
        if (*test.refusal == '\0')
            EXPECT_EQ(refusal, "");
        else
            EXPECT_NE(refusal.find(test.refusal), std::string::npos) << refusal;
    }
}

// One way to write a package, with what the first volume must then hold. Flags of 0 stand for no
// options block at all, not for a block with no flag set.
struct PlacementRow {
    const char* label;
    uint32_t flags;
    const char* title;
    uint64_t volumeSize;                 // 0: one file
    std::vector<std::string> blocks;     // before the tail, lowest first
};

class OptionsPlacementTest : public ::testing::TestWithParam<PlacementRow> {};

// The block stands after the large block's place and before the digests,
// and every length of the first volume accounts for it.
TEST_P(OptionsPlacementTest, StandsBeforeTheDigestsAndTheTail)
{
    const PlacementRow& row = GetParam();
    ScratchFolder scratch;
    std::string stub = scratch / "stub";
    // 3001 is no multiple of 8, so the writer has to pad behind the stub, and the length checks
    // below have something to find.
    WriteFile(stub, FakeStub(3001), 0755);
    std::vector<pack::ZipEntry> entries{Entry("setup", "#!/bin/sh\n"), Entry("noise.bin", NoiseBytes(20000, 4))};
    WriteFile(scratch / "archive.zip", pack::BuildZip(entries));

    pack::PackageOptions options;
    options.setupName = "setup";
    options.volumeSize = row.volumeSize;
    options.stubOptions.flags = row.flags;
    options.stubOptions.title = row.title;
    std::string first = scratch.Make("out") + "/install.bin";
    pack::WritePackage(stub, scratch / "archive.zip", first, options);

    PackageLayout layout = ReadPackage(first);
    EXPECT_EQ(layout.blocks, row.blocks);
    EXPECT_EQ(layout.hasOptions, row.flags != 0);
    EXPECT_EQ(layout.optionFlags, row.flags);
    EXPECT_EQ(layout.title, row.title);
    EXPECT_FALSE(layout.large);
    EXPECT_EQ(layout.firstVolumeSize % 8, 0u);
    // Up to 7 bytes of padding may follow the stub. The numbers are unsigned, so a stub size below
    // 3001 wraps to a huge value and fails as well.
    EXPECT_LT(layout.stubSize - 3001, 8u);
    // The padding comes after the stub's own bytes, which must be unchanged.
    EXPECT_EQ(ReadFile(first).substr(0, 3001), ReadFile(stub));
    if (row.volumeSize) {
        // The writer rounds the volume size down to a multiple of 8: 7001 gives a first volume of
        // 7000 bytes, 8000 stays as it is.
        EXPECT_EQ(layout.firstVolumeSize, row.volumeSize / 8 * 8);
    }
    EXPECT_EQ(layout.archive, ReadFile(scratch / "archive.zip"));
    EXPECT_EQ(CheckPackageArchive(first, ContentsOf(entries)), "");

    // The tools' own reader, as mkpackage --verify --list uses it.
    pack::StubOptions read;
    // The return value tells whether a block was found. Without one, the two checks after this
    // expect the options to still have no flags and no title.
    EXPECT_EQ(pack::ReadOptionsBlock(first, layout.firstVolumeSize, read), row.flags != 0);
    EXPECT_EQ(read.flags, row.flags);
    EXPECT_EQ(read.title, row.title);
}

// The rows cover each mix of options block and digest block: neither, one of them, and both, where
// the options stand before the digests.
const PlacementRow kPlacementRows[] = {
    {"none", 0, "", 0, {}},
    {"none_with_volumes", 0, "", 8000, {"SHA256VD"}},
    {"progress", pack::kOptionProgress, "", 0, {"SFXOPT01"}},
    {"every_option_with_a_title", pack::kKnownOptions, "Example Setup \xE2\x80\x93 2.1", 0, {"SFXOPT01"}},
    {"options_and_volumes", pack::kOptionExitCode | pack::kOptionPassArguments, "", 8000, {"SFXOPT01", "SHA256VD"}},
    {"title_and_odd_volume_size", pack::kOptionProgress, "T", 7001, {"SFXOPT01", "SHA256VD"}},
};

// The labels become parts of the test names, for which gtest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Tools, OptionsPlacementTest, ::testing::ValuesIn(kPlacementRows),
                         [](const ::testing::TestParamInfo<PlacementRow>& info) { return info.param.label; });

// Blocks that do not hold together are refused by the tools' reader; a
// walk ends at bytes that are no block.
TEST(OptionsBlock, ReaderRefusesBlocksThatDoNotHoldTogether)
{
    // The smallest valid blocks, which the cases vary: options with one flag and no title make 4 +
    // 4 + 8 + 4 = 20 bytes, and a digest block that counts no digests makes 4 + 8 + 4 = 16.
    std::string options = Le32(1) + Le32(0) + "SFXOPT01" + Le32(20);
    std::string digests = Le32(0) + "SHA256VD" + Le32(16);
    struct ReadCase {
        const char* label;
        std::string before; // what precedes the tail
        int found;          // 1, 0, or -1 for refused
    };
    // The 64 letters play the stub, where a walk back from the tail ends. A title length of 3
    // calls for 23 bytes and contradicts a block length of 20. In the last case the unknown block
    // is nearest the tail, so the walk stops there and the valid options before it are not found.
    const ReadCase cases[] = {
        {"no block", std::string(64, 'S'), 0},
        {"options", std::string(64, 'S') + options, 1},
        {"options after digests", std::string(64, 'S') + digests + options, 1},
        {"options before digests", std::string(64, 'S') + options + digests, 1},
        {"two options blocks", std::string(64, 'S') + options + options, -1},
        {"unknown version", std::string(64, 'S') + Le32(1) + Le32(0) + "SFXOPT02" + Le32(20), -1},
        {"title length disagrees", std::string(64, 'S') + Le32(1) + Le32(3) + "SFXOPT01" + Le32(20), -1},
        {"block longer than the file", Le32(1) + Le32(0) + "SFXOPT01" + Le32(2000), -1},
        {"unknown flag", std::string(64, 'S') + Le32(32) + Le32(0) + "SFXOPT01" + Le32(20), -1},
        {"title of a control character", std::string(64, 'S') + Le32(1) + Le32(1) + "\x01" "SFXOPT01" + Le32(21), -1},
        {"another kind ends the walk", std::string(64, 'S') + options + Le32(0) + "SFXOTHER" + Le32(12), 0},
    };
    ScratchFolder scratch;
    for (const ReadCase& test : cases) {
        SCOPED_TRACE(test.label);
        std::string path = scratch / "first";
        // An empty name and an empty piece leave a tail of 17 bytes: four numbers and the prefix
        // "z".
        std::string tail = pack::BuildTail("", "z", 0, "");
        WriteFile(path, test.before + tail);
        pack::StubOptions read;
        try {
            EXPECT_EQ(pack::ReadOptionsBlock(path, test.before.size() + tail.size(), read), test.found == 1);
            // Fails a case that should have been refused but returned; a case refused as expected
            // has left the try block before this.
            EXPECT_NE(test.found, -1) << "taken";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(test.found, -1) << error.what();
        }
    }
}

} // namespace
} // namespace tooltest
