// SPDX-License-Identifier: Zlib
// Round trips through the real programs: a folder packed by mkpackage,
// verified by it, and run by the native stub, whose setup program (the
// sample one) reports the extracted tree with sizes and CRCs.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <sys/stat.h>
#include <utime.h>

#include "PackageLayout.h"
#include "PackageWriter.h"
#include "ToolCase.h"
#include "harness/FileTree.h"
#include "harness/ScratchFolder.h"
#include "harness/SetupReport.h"
#include "harness/TestFiles.h"
#include "harness/VolumeName.h"
#include "harness/ZipEntries.h"
#include "unzip.h"

namespace tooltest {

using namespace sfxtest;
namespace {

uint32_t Get32(const std::string& data, size_t offset)
{
    return uint32_t(uint8_t(data[offset])) | uint32_t(uint8_t(data[offset + 1])) << 8 |
           uint32_t(uint8_t(data[offset + 2])) << 16 | uint32_t(uint8_t(data[offset + 3])) << 24;
}

class RoundTripTest : public ToolCase {
protected:
    void SetUp() override
    {
        ToolCase::SetUp();
        m_source = m_scratch.Make("source");
        m_stubSize = FileSize(StubPath());
        // Big enough for several volumes of the stub's size each.
        size_t randomSize = std::max<size_t>(1 << 20, size_t(3 * m_stubSize));
        CopyFileBytes(SetupPath(), m_source + "/setup");
        chmod((m_source + "/setup").c_str(), 0755);
        std::string text;
        for (int i = 0; i < 20000; ++i)
            text += "line " + std::to_string(i) + " of a text that deflate shrinks well\n";
        WriteFile(m_source + "/docs/readme.txt", text);
        WriteFile(m_source + "/docs/private.txt", "not for everyone\n", 0600);
        WriteFile(m_source + "/data/random.bin", NoiseBytes(randomSize, 1));
        WriteFile(m_source + "/data/empty.dat", "");
        WriteFile(m_source + "/with space/file name.txt", "spaces\n");
        // Many small files make a central directory worth cutting into.
        for (int i = 0; i < 150; ++i)
            WriteFile(m_source + "/many/file" + std::to_string(i) + ".txt", NoiseBytes(size_t(i * 7), uint32_t(i)));
        m_scratch.Make("source/logs");
    }

    // Packs the source folder into out/package.bin; returns its path.
    std::string Pack(const std::string& out, std::vector<std::string> extra, const RunOptions& options)
    {
        std::string package = m_scratch.Make(out) + "/package.bin";
        std::vector<std::string> args{"--stub", StubPath(), "-o", package};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(m_source);
        ChildResult result = Tool(args, options);
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(result.err, "");
        if (result.code == 0) {
            EXPECT_EQ(CheckPackageArchive(package, SnapshotTree(m_source)), "");
        }
        return package;
    }

    std::string Pack(const std::string& out, std::vector<std::string> extra = {"--setup", "setup"})
    {
        return Pack(out, extra, RunOptions());
    }

    void ExpectVerified(const std::string& package)
    {
        ChildResult result = Tool({"--verify", package});
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_NE(result.out.find(": OK,"), std::string::npos) << result.out;
    }

    // Runs the first volume with a fresh TMPDIR; returns what the sample
    // setup program reported. The stub must leave that TMPDIR empty.
    SetupReport RunStub(const std::string& package)
    {
        std::string tmp = m_scratch.Make("stub-tmp-" + std::to_string(++m_runs));
        std::string reportPath = m_scratch.Path() + "/report-" + std::to_string(m_runs) + ".txt";
        RunOptions options;
        options.environment["TMPDIR"] = tmp;
        options.environment["SFX_SETUP_REPORT"] = reportPath;
        ChildResult result = RunProgram({package}, m_scratch.Path(), options);
        EXPECT_EQ(result.code, 1) << "the stub always ends with 1";
        EXPECT_EQ(result.err, "") << "the stub reported an error";
        EXPECT_TRUE(ListNames(tmp).empty()) << "the stub left files in TMPDIR";
        return ReadSetupReport(reportPath);
    }

    // The extracted tree as reported equals the source; the only other
    // file is the joined archive itself, which lies in the same folder.
    void ExpectSourceTree(const SetupReport& report, const std::string& archive)
    {
        Tree extracted = report.AsTree();
        TreeItem joined = TreeItem::MakeFile(archive);
        auto zip = std::find_if(extracted.begin(), extracted.end(), [&](const auto& item) {
            return item.first.find('/') == std::string::npos && item.first.size() > 4 &&
                   item.first.compare(item.first.size() - 4, 4, ".zip") == 0;
        });
        ASSERT_NE(zip, extracted.end()) << "no joined archive beside the setup program";
        EXPECT_TRUE(zip->second == joined) << "the joined archive differs from the package's archive";
        extracted.erase(zip);

        Tree expected = SnapshotTree(m_source);
        EXPECT_EQ(extracted.size(), expected.size());
        for (const auto& item : expected) {
            auto found = extracted.find(item.first);
            if (found == extracted.end())
                ADD_FAILURE() << item.first << " was not extracted";
            else
                EXPECT_TRUE(found->second == item.second) << item.first << " differs";
        }
    }

    std::string m_source;
    uint64_t m_stubSize = 0;
    int m_runs = 0;
};

// The volume sizes tried, from the stub's size S, the header's H, the
// archive's size A and where its central directory lies. A first volume
// is cut at a multiple of 8 and holds, with c continuation volumes, a
// digest block of 16 + 32c bytes (D1, D2 for one and two volumes).
const uint64_t D1 = 16 + 32, D2 = 16 + 64;
uint64_t Align8(uint64_t size) { return (size + 7) / 8 * 8; }

struct VolumeCase {
    const char* name;
    uint64_t (*size)(uint64_t S, uint64_t H, uint64_t A, uint64_t cdStart, uint64_t cdSize);
    int cutInCentralDirectory; // the number of the boundary that must fall into it, 0 for none
};

const VolumeCase kVolumeCases[] = {
    {"one file", [](uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) { return uint64_t(0); }, 0},
    {"small first piece", [](uint64_t S, uint64_t H, uint64_t, uint64_t, uint64_t) { return S + H + 300; }, 0},
    {"first volume ends in the central directory",
     [](uint64_t S, uint64_t H, uint64_t, uint64_t cdStart, uint64_t cdSize) {
         return S + H + D1 + cdStart + cdSize / 2 + 4;
     },
     1},
    {"second volume ends in the central directory",
     [](uint64_t S, uint64_t H, uint64_t, uint64_t cdStart, uint64_t cdSize) {
         return (cdStart + cdSize / 2 + S + H + D2 + 4) / 2;
     },
     2},
    {"cut in the end record",
     [](uint64_t S, uint64_t H, uint64_t A, uint64_t, uint64_t) { return S + H + D1 + A - 10; }, 0},
    {"last volume of a few bytes",
     [](uint64_t S, uint64_t H, uint64_t A, uint64_t, uint64_t) { return S + H + D1 + A - 1; }, 0},
    {"one volume one byte short", [](uint64_t S, uint64_t H, uint64_t A, uint64_t, uint64_t) { return Align8(S + H + A) - 1; }, 0},
    {"exactly one full volume", [](uint64_t S, uint64_t H, uint64_t A, uint64_t, uint64_t) { return Align8(S + H + A); }, 0},
};

TEST_F(RoundTripTest, ExtractsTheSourceTreeAtEveryVolumeSize)
{
    std::string single = Pack("single");
    PackageLayout reference = ReadPackage(single);
    const std::string& archive = reference.archive;
    ASSERT_EQ(reference.setupName, "setup");
    ASSERT_EQ(reference.prefix, "z");
    ASSERT_EQ(reference.stubSize, m_stubSize + pack::AlignmentPadding(m_stubSize + 16 + 5 + 1 + archive.size()));
    ASSERT_EQ(reference.firstVolumeSize % 8, 0u);
    ASSERT_FALSE(reference.hasDigests);
    ASSERT_EQ(reference.totalSize, archive.size());
    ASSERT_EQ(archive.substr(archive.size() - 22, 4), std::string("PK\5\6", 4)) << "no end record at the end";
    uint64_t cdSize = Get32(archive, archive.size() - 10), cdStart = Get32(archive, archive.size() - 6);
    uint64_t S = m_stubSize, H = 16 + 5 + 1, A = archive.size();

    int number = 0;
    for (const VolumeCase& test : kVolumeCases) {
        SCOPED_TRACE(test.name);
        uint64_t volumeSize = test.size(S, H, A, cdStart, cdSize);
        std::vector<std::string> args{"--setup", "setup"};
        if (volumeSize) {
            args.push_back("--volume-size");
            args.push_back(std::to_string(volumeSize));
        }
        std::string package = Pack("case" + std::to_string(++number), args);
        PackageLayout layout = ReadPackage(package);
        EXPECT_EQ(layout.archive, archive) << "the archive depends on the volume size";

        // Every volume is full but the last, and none passes the size;
        // the first volume is a multiple of 8 long and records the
        // digests of the others.
        uint64_t firstPiece = layout.firstVolumeSize - layout.tailStart - H;
        EXPECT_EQ(layout.firstVolumeSize % 8, 0u);
        EXPECT_EQ(layout.hasDigests, !layout.volumes.empty());
        ASSERT_EQ(layout.digests.size(), layout.volumes.size());
        for (size_t i = 0; i < layout.volumes.size(); ++i)
            EXPECT_EQ(layout.digests[i], pack::Sha256(ReadFile(layout.volumes[i]))) << layout.volumes[i];
        EXPECT_EQ(ReadFile(package).substr(0, layout.stubSize), ReadFile(StubPath()) + std::string(layout.stubSize - S, '\0'));
        EXPECT_LT(layout.stubSize - S, 8u);
        if (volumeSize) {
            EXPECT_EQ(layout.firstVolumeSize, Align8(S + H + A) <= volumeSize ? Align8(S + H + A) : volumeSize / 8 * 8);
            for (size_t i = 0; i < layout.volumeSizes.size(); ++i) {
                EXPECT_GT(layout.volumeSizes[i], 0u);
                if (i + 1 < layout.volumeSizes.size())
                    EXPECT_EQ(layout.volumeSizes[i], volumeSize);
                else
                    EXPECT_LE(layout.volumeSizes[i], volumeSize);
            }
        } else {
            EXPECT_TRUE(layout.volumes.empty());
        }
        EXPECT_FALSE(PathExists(VolumeName(package, "z", int(layout.volumes.size()) + 1)));
        if (test.cutInCentralDirectory) {
            uint64_t boundary = firstPiece;
            for (int i = 1; i < test.cutInCentralDirectory; ++i)
                boundary += layout.volumeSizes[size_t(i - 1)];
            EXPECT_GT(boundary, cdStart);
            EXPECT_LT(boundary, cdStart + cdSize);
        }

        ExpectVerified(package);
        SetupReport report = RunStub(package);
        ExpectSourceTree(report, archive);
    }
}

// At every level (each package read by the other readers too, in Pack),
// the stronger encoder's archives smaller than zlib's best.
TEST_F(RoundTripTest, EntriesKeepModesAndTimesAndAreStoredOnlyWhereDeflateDoesNotShrink)
{
    std::vector<uint64_t> archiveSizes;
    for (const char* level : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}) {
        SCOPED_TRACE(std::string("level ") + level);
        std::string package = Pack(std::string("level") + level, {"--level", level, "--mtime", "1700000000"});
        std::string zipPath = m_scratch.Path() + "/joined" + level + ".zip";
        WriteFile(zipPath, ReadPackage(package).archive);
        archiveSizes.push_back(FileSize(zipPath));
        unzFile zip = unzOpen(zipPath.c_str());
        ASSERT_NE(zip, nullptr);
        std::vector<std::string> names;
        for (int walk = unzGoToFirstFile(zip); walk == UNZ_OK; walk = unzGoToNextFile(zip)) {
            unz_file_info info;
            char name[512];
            ASSERT_EQ(unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0), UNZ_OK);
            names.push_back(name);
            std::string entry = name;
            SCOPED_TRACE(entry);
            EXPECT_EQ(info.version >> 8, 3u) << "made on Unix, so the stub applies the mode";
            unsigned mode = unsigned(info.external_fa >> 16);
            // 2023-11-14 22:13:20 UTC
            EXPECT_EQ(info.tmu_date.tm_year, 2023u);
            EXPECT_EQ(info.tmu_date.tm_mon, 10u);
            EXPECT_EQ(info.tmu_date.tm_mday, 14u);
            EXPECT_EQ(info.tmu_date.tm_hour, 22u);
            EXPECT_EQ(info.tmu_date.tm_min, 13u);
            EXPECT_EQ(info.tmu_date.tm_sec, 20u);
            if (entry == "logs/") {
                EXPECT_EQ(mode & 0170000, 0040000u);
                continue;
            }
            EXPECT_EQ(mode & 0170000, 0100000u);
            if (entry == "setup") {
                EXPECT_EQ(mode & 0777, 0755u);
            }
            if (entry == "docs/private.txt") {
                EXPECT_EQ(mode & 0777, 0600u);
            }
            if (std::string(level) == "0" || entry == "data/random.bin" || entry == "data/empty.dat") {
                EXPECT_EQ(info.compression_method, 0u);
            } else if (entry == "docs/readme.txt") {
                EXPECT_EQ(info.compression_method, 8u);
            }
            if (info.compression_method == 8) {
                EXPECT_LT(info.compressed_size, info.uncompressed_size);
            }
        }
        unzClose(zip);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "entries are not in sorted order";
        EXPECT_NE(std::find(names.begin(), names.end(), "with space/file name.txt"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), "logs/"), names.end()) << "an empty folder is kept";
    }
    ASSERT_EQ(archiveSizes.size(), 13u);
    for (int level : {10, 11, 12})
        EXPECT_LT(archiveSizes[size_t(level)], archiveSizes[9]) << "level " << level;
}

TEST_F(RoundTripTest, SameInputGivesTheSameVolumes)
{
    auto volumes = [&](const std::string& package) {
        PackageLayout layout = ReadPackage(package);
        std::vector<std::string> files{ReadFile(package)};
        for (const std::string& path : layout.volumes)
            files.push_back(ReadFile(path));
        return files;
    };
    std::string size = std::to_string(m_stubSize + 100000);
    std::vector<std::string> first = volumes(Pack("one", {"--setup", "setup", "--volume-size", size}));
    ASSERT_GT(first.size(), 2u);

    // New file times, another output folder: nothing changes.
    struct utimbuf times{1000000000, 1000000000};
    for (const auto& item : SnapshotTree(m_source))
        utime((m_source + "/" + item.first).c_str(), &times);
    EXPECT_EQ(volumes(Pack("two", {"--setup", "setup", "--volume-size", size})), first);

    // The entry time comes from --mtime, else SOURCE_DATE_EPOCH.
    RunOptions epoch;
    epoch.environment["SOURCE_DATE_EPOCH"] = "1700000000";
    std::vector<std::string> fromEnvironment = volumes(Pack("three", {"--volume-size", size}, epoch));
    EXPECT_NE(fromEnvironment, volumes(Pack("four", {"--volume-size", size})));
    EXPECT_EQ(fromEnvironment, volumes(Pack("five", {"--volume-size", size, "--mtime", "1700000000"})));
    epoch.environment["SOURCE_DATE_EPOCH"] = "1600000000";
    EXPECT_EQ(fromEnvironment, volumes(Pack("six", {"--volume-size", size, "--mtime", "1700000000"}, epoch)));
}

TEST_F(RoundTripTest, StubStartsTheEntryThatTheSetupNameMatches)
{
    // abin/setup sorts first and ends with "bin/setup", but not at a
    // separator; the name's case and separator do not matter. With a
    // folder in the name, the stub runs the program from the folder that
    // holds that folder: here the extraction folder.
    CopyFileBytes(SetupPath(), m_source + "/bin/setup");
    CopyFileBytes(SetupPath(), m_source + "/abin/setup");
    std::string package = Pack("nested", {"--setup", "BIN\\Setup", "--prefix", "vol", "--volume-size",
                                          std::to_string(m_stubSize + 400000)});
    PackageLayout layout = ReadPackage(package);
    ASSERT_FALSE(layout.volumes.empty());
    EXPECT_EQ(layout.volumes[0], m_scratch.Path() + "/nested/package.vol01");
    ExpectVerified(package);

    SetupReport report = RunStub(package);
    ASSERT_FALSE(report.cwd.empty());
    EXPECT_EQ(report.program, report.cwd + "/bin/setup");
    ExpectSourceTree(report, layout.archive);
}

} // namespace
} // namespace tooltest
