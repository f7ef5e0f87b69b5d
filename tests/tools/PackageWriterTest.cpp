// The writer's arithmetic at the 2 GiB limits, which no end-to-end test can
// reach, and streamed ZIP entries against entries built in memory.
#include <gtest/gtest.h>

#include <sstream>

#include "PackageWriter.h"
#include "PackageLayout.h"
#include "ZipWriter.h"
#include "support/ScratchFolder.h"
#include "support/TestFiles.h"
#include "support/VolumeName.h"

namespace tooltest {

using namespace sfxtest;
namespace {

const uint64_t kLimit = 0x7FFFFFFF; // every file and length stays at or below
const uint64_t kStub = 1000;
const uint64_t kOverhead = kStub + 16 + 1; // no setup name, prefix "z"

struct PlanCase {
    const char* name;
    uint64_t archive;
    uint64_t volumeSize;
    const char* error; // part of the message, or null for a plan
};

TEST(PackagePlan, CutsVolumesAndKeepsEveryFileBelowTwoGiB)
{
    const PlanCase cases[] = {
        {"one file", 5000, 0, nullptr},
        {"volumes", 5000, 2017, nullptr},
        {"first piece of one byte", 5000, kOverhead + 1, nullptr},
        {"no room for a piece", 5000, kOverhead, "leaves no room after the stub and the header (1017 bytes)"},
        {"largest one-file package", kLimit - kOverhead, 0, nullptr},
        {"one-file package a byte too large", kLimit - kOverhead + 1, 0, "the first volume"},
        {"largest archive in volumes", kLimit, 650u << 20, nullptr},
        {"archive of 2 GiB", kLimit + 1, 650u << 20, "smaller than 2 GiB"},
        {"volumes larger than any file may be", kLimit, uint64_t(3) << 30, "the first volume"},
    };
    for (const PlanCase& test : cases) {
        SCOPED_TRACE(test.name);
        pack::PackageOptions options;
        options.volumeSize = test.volumeSize;
        bool fits = test.archive <= pack::ArchiveLimit(kStub, options);
        if (test.error) {
            try {
                pack::PlanPackage(kStub, test.archive, options);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& error) {
                EXPECT_NE(std::string(error.what()).find(test.error), std::string::npos) << error.what();
            }
            if (test.volumeSize == 0 || test.volumeSize > kOverhead) {
                EXPECT_FALSE(fits) << "the limit given to the archive builder lets it through";
            }
            continue;
        }
        EXPECT_TRUE(fits);
        pack::PackagePlan plan = pack::PlanPackage(kStub, test.archive, options);
        uint64_t sum = plan.firstPiece;
        EXPECT_LE(kOverhead + plan.firstPiece, test.volumeSize ? test.volumeSize : kLimit);
        EXPECT_LE(kOverhead + plan.firstPiece, kLimit);
        for (size_t i = 0; i < plan.volumes.size(); ++i) {
            EXPECT_GT(plan.volumes[i], 0u);
            EXPECT_LE(plan.volumes[i], test.volumeSize);
            if (i + 1 < plan.volumes.size()) {
                EXPECT_EQ(plan.volumes[i], test.volumeSize);
            }
            sum += plan.volumes[i];
        }
        EXPECT_EQ(sum, test.archive);
        if (test.volumeSize && test.archive > test.volumeSize - kOverhead) {
            EXPECT_EQ(kOverhead + plan.firstPiece, test.volumeSize) << "the first volume is not full";
        }
    }
}

TEST(ZipWriterStream, GivesTheBytesOfAnEntryInMemory)
{
    std::string text;
    while (text.size() < (3u << 20))
        text += "more than one chunk of text " + std::to_string(text.size()) + "\n";
    for (const std::string& data : {std::string(100000, 'a'), NoiseBytes(70000, 5), std::string(), text}) {
        for (int level : {0, 1, 9}) {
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
            streamWriter.AddStream(entry, in, data.size(), [&](uint64_t read) { reported = read; });
            streamWriter.Finish();
            EXPECT_EQ(streamed.str(), inMemory.str()) << "size " << data.size() << ", level " << level;
            EXPECT_EQ(reported, data.size());
        }
    }
}

TEST(ZipWriterStream, RefusesContentThatIsNotTheSizeGiven)
{
    pack::ZipEntry entry;
    entry.name = "changing";
    for (uint64_t size : {uint64_t(9), uint64_t(11)}) {
        std::istringstream in("0123456789");
        std::ostringstream out;
        pack::ZipWriter writer(out);
        try {
            writer.AddStream(entry, in, size);
            ADD_FAILURE() << "size " << size << " taken for 10 bytes";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("changing: "), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace tooltest
