// SPDX-License-Identifier: Zlib
// mkpackage --verify: a good package passes and lists its entries; damaged,
// truncated, missing, extra and overlong volumes and packages that the
// stub would refuse fail, with the stub's own message where it has one.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "PackageWriter.h"
#include "PackageLayout.h"
#include "FakeStub.h"
#include "TextForms.h"
#include "ToolCase.h"
#include "harness/FileTree.h"
#include "harness/ScratchFolder.h"
#include "harness/SetupReport.h"
#include "harness/TestFiles.h"
#include "harness/VolumeName.h"
#include "harness/ZipEntries.h"
#include "ZipWriter.h"

namespace tooltest {

using namespace sfxtest;
namespace {

// The file and offset that hold byte offset of the package's archive.
struct Place {
    std::string path;
    // Counted from the start of the file at path, so FlipByte can use it as an index into that
    // file's contents.
    uint64_t offset;
};

// Public, for the table of damages below.
class VerifyTest : public ToolCase {
public:
    // Builds the one good package that the tests below read, copy and damage. A failed ASSERT here
    // is a fatal failure in SetUp, so gtest does not run the test body on a half-made fixture.
    void SetUp() override
    {
        ToolCase::SetUp();
        m_stub = m_scratch.Path() + "/stub";
        WriteFile(m_stub, FakeStub(500), 0755);
        std::string source = m_scratch.Make("source");
        WriteFile(source + "/setup", "#!/bin/sh\n", 0755);
        WriteFile(source + "/data/random.bin", NoiseBytes(20000, 7));
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += std::to_string(i) + " lines\n";
        WriteFile(source + "/docs/text.txt", text);
        m_package = m_scratch.Make("good") + "/package.bin";
        ChildResult made = Tool({"-q", "--stub", m_stub, "--setup", "setup", "--volume-size", "4000", "-o", m_package,
                               source});
        ASSERT_EQ(made.code, 0) << made.err;
        // The archive is first held against the source tree without --verify, so that a later
        // refusal tells of the damage and not of a package that was wrong from the start.
        EXPECT_EQ(CheckPackageArchive(m_package, SnapshotTree(source)), "");
        m_layout = ReadPackage(m_package);
        // The damage cases rely on this: they take volume 2 for a middle volume and reach 10000
        // bytes into the data of data/random.bin, which has to lie behind the first volume.
        ASSERT_GE(m_layout.volumes.size(), 4u);
    }

    // A copy of the good package in a folder of its own.
    std::string CopyPackage(const std::string& folder)
    {
        std::string copy = m_scratch.Make(folder) + "/package.bin";
        CopyFileBytes(m_package, copy);
        // The vector counts from 0 and the volumes from 1, so volumes[0] becomes volume 1 of the
        // copy. Each name is derived from the copy's own first volume, because that is how a
        // package's volumes are found.
        for (size_t i = 0; i < m_layout.volumes.size(); ++i)
            CopyFileBytes(m_layout.volumes[i], VolumeName(copy, "z", int(i + 1)));
        return copy;
    }

    // Sizes come from the good package's layout and only the paths from the argument. No file is
    // opened, so this also works for a copy that has lost or will lose a volume.
    Place Locate(const std::string& package, uint64_t offset) const
    {
        // The archive's first piece is what the tail holds besides its other fields: four numbers
        // of 4 bytes (16), the name "setup" (5) and the prefix "z" (1). Another setup name or
        // prefix in SetUp needs other numbers here.
        uint64_t firstPiece = m_layout.firstVolumeSize - m_layout.tailStart - (16 + 5 + 1);
        if (offset < firstPiece)
            return {package, m_layout.tailStart + 16 + 5 + 1 + offset};
        // From here the offset counts from the start of volume 1, and each volume passed takes its
        // size off. With a first piece of 3000 and volumes of 4000 bytes, offset 10000 becomes
        // 7000, then 3000 in volume 2.
        offset -= firstPiece;
        for (size_t i = 0; i < m_layout.volumeSizes.size(); ++i) {
            if (offset < m_layout.volumeSizes[i])
                return {VolumeName(package, "z", int(i + 1)), offset};
            offset -= m_layout.volumeSizes[i];
        }
        throw std::runtime_error("offset beyond the archive");
    }

    // Volumes are numbered from 1 without a gap, so their count is also the number of the last
    // one.
    std::string LastVolume(const std::string& package) const
    {
        return VolumeName(package, "z", int(m_layout.volumes.size()));
    }

    std::string m_stub, m_package;
    // Read once from the good package. It holds for a copy as well, as CopyPackage changes no
    // byte, but it does not follow the damage done to a copy.
    PackageLayout m_layout;
};

// The XOR with a value other than zero changes the byte whatever it was, and the file keeps its
// length, so only a check of the contents can notice it. The offset must lie within the file.
void FlipByte(const Place& place)
{
    std::string data = ReadFile(place.path);
    data[place.offset] = char(data[place.offset] ^ 0x55);
    WriteFile(place.path, data);
}

// Cuts from the end. The count must not exceed the file's size: the subtraction would wrap to a
// huge number and substr would keep the whole file, leaving it undamaged.
void Truncate(const std::string& path, size_t bytes)
{
    std::string data = ReadFile(path);
    WriteFile(path, data.substr(0, data.size() - bytes));
}

// Stands before the messages that --verify passes on from the stub's checks. Expected messages
// without it are those of mkpackage itself, such as the one for a missing stub mark.
const char kRefused[] = "the stub would refuse this package:\n";

// Both functions get the fixture, as offsets and volume numbers are known only after SetUp has
// read the layout. The first changes the copy at the given path, the second computes the text to
// look for.
struct DamageCase {
    const char* name;
    std::function<void(VerifyTest&, const std::string& package)> damage;
    // The expected part of stderr; $PKG is the package's path without
    // its extension.
    std::function<std::string(VerifyTest&)> message;
};

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as that is found at every position and
// the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(VerifyTest, GoodPackagePassesAndListsItsEntries)
{
    ChildResult result = Tool({"--verify", "--list", m_package});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::ostringstream expected;
    // Entries come in the order of their names, each with its uncompressed size; the setup script
    // "#!/bin/sh" with its newline makes the 10 bytes.
    expected << "data/random.bin\t20000\n"
             << "docs/text.txt\t" << FileSize(m_scratch.Path() + "/source/docs/text.txt") << "\n"
             << "setup\t10\n"
             << "";
    for (size_t i = 0; i < m_layout.volumes.size(); ++i)
        expected << pack::HexText(m_layout.digests[i]) << "  " << m_layout.volumes[i] << "\n";
    // The first volume is not in the list of continuation volumes, hence the 1 added to the count.
    expected << m_package << ": OK, 3 entries, archive " << m_layout.totalSize << " bytes in "
             << m_layout.volumes.size() + 1 << " volumes, setup program 'setup', volume digests SHA-256, not signed\n";
    EXPECT_EQ(result.out, expected.str());
    // The digest lines are what sha256sum itself checks.
    std::string sums;
    for (size_t i = 0; i < m_layout.volumes.size(); ++i)
        sums += pack::HexText(m_layout.digests[i]) + "  " + m_layout.volumes[i] + "\n";
    WriteFile(m_scratch.Path() + "/sums", sums);
    // With --quiet, sha256sum reports only failures, and its exit code is 0 only if every listed
    // file matches its digest.
    ChildResult checked = RunProgram({"/usr/bin/sha256sum", "--quiet", "-c", m_scratch.Path() + "/sums"}, m_scratch.Path());
    EXPECT_EQ(checked.code, 0) << checked.out << checked.err;

    ChildResult quiet = Tool({"--verify", "--quiet", m_package});
    EXPECT_EQ(quiet.code, 0);
    EXPECT_EQ(quiet.out, "");

    // A volume behind the last one is never read by the stub: a note.
    std::string extra = VolumeName(m_package, "z", int(m_layout.volumes.size() + 1));
    // The number follows that of the last volume, so the package is complete without this file.
    // That is why the exit code stays 0 and the note appears even with --quiet.
    WriteFile(extra, "left over");
    ChildResult leftover = Tool({"--verify", "--quiet", m_package});
    EXPECT_EQ(leftover.code, 0);
    EXPECT_EQ(leftover.err, "mkpackage: note: " + extra +
                                ": beyond the end of the package, never read by the stub (left over from another "
                                "package?)\n");
}

// --list shows what the publisher chose for the stub, a line for each,
// before the entries; the package above, without options, shows none.
TEST_F(VerifyTest, ListsTheStubsOptions)
{
    struct OptionsCase {
        std::vector<std::string> args;
        std::string lines;
    };
    // The last case gives --exit-code before --pass-arguments but expects them listed the other
    // way round: the lines have a fixed order, not that of the command line. Its volume size also
    // puts a digest block next to the options block.
    const OptionsCase cases[] = {
        {{"--progress"}, "option: progress window, the default title\n"},
        {{"--progress=Setup of \xC3\x89xample", "--unattended"},
         "option: progress window, title 'Setup of \xC3\x89xample'\noption: unattended\n"},
        {{"--exit-code", "--pass-arguments", "--volume-size", "4000"},
         "option: pass arguments\noption: exit code of the setup program\n"},
    };
    int number = 0;
    for (const OptionsCase& test : cases) {
        SCOPED_TRACE(test.lines);
        std::string package = m_scratch.Make("options" + std::to_string(++number)) + "/package.bin";
        std::vector<std::string> args{"-q", "--stub", m_stub, "--setup", "setup", "-o", package};
        args.insert(args.end(), test.args.begin(), test.args.end());
        args.push_back(m_scratch.Path() + "/source");
        ChildResult made = Tool(args);
        ASSERT_EQ(made.code, 0) << made.err;
        ChildResult listed = Tool({"--verify", "--list", package});
        EXPECT_EQ(listed.code, 0) << listed.err;
        // Two checks together fix the place of the option lines: the output begins with them, and
        // the next one finds the first entry directly behind them, with nothing in between.
        EXPECT_EQ(listed.out.compare(0, test.lines.size(), test.lines), 0) << listed.out;
        EXPECT_NE(listed.out.find(test.lines + "data/random.bin\t20000\n"), std::string::npos) << listed.out;
    }
    ChildResult plain = Tool({"--verify", "--list", m_package});
    EXPECT_EQ(plain.out.find("option: "), std::string::npos) << plain.out;
}

// Each case damages a fresh copy, so no damage adds to another. The message is computed from the
// good package's layout, with $PKG put in place of the path that differs from copy to copy.
TEST_F(VerifyTest, FindsDamagedTruncatedMissingAndSurplusVolumes)
{
    // Gives a function and not a path, because the path depends on the copy that a case is run on.
    auto volume = [](int number) {
        return [number](VerifyTest&, const std::string& package) { return VolumeName(package, "z", number); };
    };
    auto cannotOpen = [](const std::string& extension) {
        return std::string(kRefused) + "Archive is bad or corrupted.\nCan not open file $PKG." + extension + ".";
    };
    // A continuation volume that is not the one recorded in the first
    // volume is refused by its digest, under its own name.
    auto badVolume = [](const std::function<std::string(VerifyTest&)>& path) {
        // The function is captured by value: the parameter is a reference to a temporary that is
        // gone by the time the message is asked for.
        return [path](VerifyTest& test) {
            // This path belongs to the good package, not to the copy, so only its extension goes
            // into the message: a path ending in "package.z02" gives "File $PKG.z02 is bad or
            // corrupted."
            std::string volume = path(test);
            return std::string(kRefused) + "File $PKG" + volume.substr(volume.rfind('.')) + " is bad or corrupted.";
        };
    };
    auto at = [](uint64_t offset) {
        return [offset](VerifyTest& test) { return test.Locate(test.m_package, offset).path; };
    };
    auto last = [](VerifyTest& test) { return test.LastVolume(test.m_package); };
    const DamageCase cases[] = {
        {"a byte of file data in the first volume",
         [](VerifyTest& test, const std::string& package) {
             // The first match is the name in the entry's local header, as the central directory
             // comes later. The name has 15 characters, and 1000 bytes further on the offset is
             // well inside the file's data.
             size_t entry = test.m_layout.archive.find("data/random.bin");
             // The byte must lie in the first volume, for in a later one the volume's digest would
             // fail first and give another message. A failed ASSERT leaves only this lambda; the
             // loop below still goes on with the case.
             ASSERT_EQ(test.Locate(package, entry + 15 + 1000).path, package);
             FlipByte(test.Locate(package, entry + 15 + 1000));
         },
         [](VerifyTest&) {
             return std::string(kRefused) + "File <extraction folder>/data/random.bin is bad or corrupted.";
         }},
        {"a byte of file data in a volume",
         [](VerifyTest& test, const std::string& package) {
             // 10000 bytes into the data is past the first volume of at most 4000 bytes, so the
             // expected message names a volume and not the entry.
             size_t entry = test.m_layout.archive.find("data/random.bin");
             FlipByte(test.Locate(package, entry + 15 + 10000));
         },
         badVolume([](VerifyTest& test) {
             size_t entry = test.m_layout.archive.find("data/random.bin");
             return test.Locate(test.m_package, entry + 15 + 10000).path;
         })},
        {"the central directory",
         [](VerifyTest& test, const std::string& package) {
             // The last match of this signature is the last record of the central directory. The
             // expected text is only the common first line, so the case does not settle which of
             // the stub's checks refuses it.
             size_t central = test.m_layout.archive.rfind(std::string("PK\1\2", 4));
             FlipByte(test.Locate(package, central + 20)); // the last entry's compressed size
         },
         [](VerifyTest&) { return std::string(kRefused); }},
        {"the end record",
         [](VerifyTest& test, const std::string& package) {
             // The end record is the last 22 bytes, so this is its first byte: 'P' (0x50) becomes
             // 0x05. The record may begin in the volume before the last, so the message looks the
             // volume up by the same offset.
             FlipByte(test.Locate(package, test.m_layout.archive.size() - 22));
         },
         [&](VerifyTest& test) { return badVolume(at(test.m_layout.archive.size() - 22))(test); }},
        {"last volume cut short",
         [](VerifyTest& test, const std::string& package) { Truncate(test.LastVolume(package), 1); },
         badVolume(last)},
        {"middle volume cut short",
         [&](VerifyTest& test, const std::string& package) { Truncate(volume(2)(test, package), 100); },
         badVolume([](VerifyTest& test) { return VolumeName(test.m_package, "z", 2); })},
        {"middle volume missing",
         [&](VerifyTest& test, const std::string& package) { std::remove(volume(2)(test, package).c_str()); },
         [&](VerifyTest&) { return cannotOpen("z02"); }},
        {"last volume missing",
         [&](VerifyTest& test, const std::string& package) { std::remove(test.LastVolume(package).c_str()); },
         [&](VerifyTest& test) {
             // Volume extensions have at least two digits: 6 volumes give "z06", 12 give "z12".
             std::string number = std::to_string(test.m_layout.volumes.size());
             return cannotOpen("z" + std::string(number.size() < 2 ? "0" : "") + number);
         }},
        {"last volume too long",
         [](VerifyTest& test, const std::string& package) {
             std::string last = test.LastVolume(package);
             // The recorded bytes are all still there in front; only the surplus makes the volume
             // differ from its digest.
             WriteFile(last, ReadFile(last) + "extra");
         },
         badVolume(last)},
        {"first volume cut short",
         [](VerifyTest&, const std::string& package) { Truncate(package, 1); },
         [](VerifyTest&) { return std::string(kRefused) + "File $PKG.bin is bad or corrupted."; }},
        {"first volume empty",
         [](VerifyTest&, const std::string& package) { WriteFile(package, ""); },
         [](VerifyTest&) { return std::string("$PKG.bin: is not a package made by mkpackage (no stub mark)"); }},
        {"first volume missing",
         [](VerifyTest&, const std::string& package) { std::remove(package.c_str()); },
         [](VerifyTest&) { return std::string("$PKG.bin: cannot open: No such file or directory"); }},
    };
    int number = 0;
    for (const DamageCase& test : cases) {
        SCOPED_TRACE(test.name);
        std::string package = CopyPackage("case" + std::to_string(++number));
        // Shows that the copy passes before it is damaged, so the refusal below can only come from
        // the damage.
        ASSERT_EQ(Tool({"--verify", "-q", package}).code, 0) << "the copy is not good";
        test.damage(*this, package);
        ChildResult result = Tool({"--verify", package});
        EXPECT_EQ(result.code, 1);
        // Cuts the 4 characters of ".bin", which leaves the stem that the first volume and the
        // continuation volumes share.
        std::string stem = package.substr(0, package.size() - 4);
        EXPECT_NE(result.err.find(Replace(test.message(*this), "$PKG", stem)), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        // A refused package must leave nothing behind in the folder for temporary files.
        EXPECT_TRUE(ListNames(m_tmp).empty());
    }
}

// These packages are put together by hand from BuildZip and BuildTail, as the contradictions in
// them are not what a run of mkpackage on a source folder gives.
TEST_F(VerifyTest, RefusesPackagesThatOnlyAnotherWriterWouldMake)
{
    pack::ZipEntry setup;
    setup.name = "setup";
    setup.data = "program";
    pack::ZipEntry outside = setup;
    outside.name = "../outside";
    struct Crafted {
        const char* name;
        std::string archive;
        std::string setupName;
        int32_t totalAdjust; // added to the total archive size in the tail
        std::string message;
    };
    const Crafted cases[] = {
        {"entry outside the folder", pack::BuildZip({setup, outside}), "setup", 0,
         std::string(kRefused) + "File ../outside is bad or corrupted."},
        {"setup program missing", pack::BuildZip({setup}), "install", 0,
         "the setup program 'install' matches no file of the archive"},
        {"piece longer than the archive", pack::BuildZip({setup}), "setup", -1,
         "more than the whole archive of"},
    };
    int number = 0;
    for (const Crafted& test : cases) {
        SCOPED_TRACE(test.name);
        std::string package = m_scratch.Make("crafted" + std::to_string(++number)) + "/package.bin";
        // The whole archive sits in the tail of one file. With an adjustment of -1, an archive of
        // 200 bytes is announced as 199, so the piece in the tail is longer than the total. The
        // sum is made in signed numbers so that -1 can be added.
        WriteFile(package, FakeStub(100) +
                               pack::BuildTail(test.setupName, "z", uint32_t(int32_t(test.archive.size()) + test.totalAdjust),
                                               test.archive));
        ChildResult result = Tool({"--verify", package});
        EXPECT_EQ(result.code, 1);
        EXPECT_NE(result.err.find(test.message), std::string::npos) << result.err;
    }
}

} // namespace
} // namespace tooltest
