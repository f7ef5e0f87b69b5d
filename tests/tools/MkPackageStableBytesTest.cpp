// SPDX-License-Identifier: Zlib
// Packages that the classic ZIP records and the 32-bit tail hold come out of
// mkpackage byte for byte as they always did: one of each kind (a stub for
// each target; one file, and volumes with their digests) written from one
// fixed input, held against the SHA-256 of what mkpackage wrote for it
// before ZIP64 records and the blocks for large packages and options
// existed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "FakeStub.h"
#include "PackageWriter.h"
#include "ToolPaths.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"
#include "harness/VolumeName.h"

namespace tooltest {

using namespace sfxtest;
namespace {

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

struct StableRow {
    const char* label;
    bool windows;                    // the stub's target
    std::vector<const char*> args;   // besides --stub, --setup, --mtime, -o and the source
    int volumes;                     // continuation volumes written
    const char* digest;              // SHA-256 of the listing of every file written
};

const StableRow kRows[] = {
    {"native_one_file", false, {}, 0,
     "a5d04780d0fda4fe1727ac640d1c9478cf17e76d88e80605fe63ef8f9395b917"},
    {"native_volumes", false, {"--volume-size", "20K"}, 3,
     "3fbdae57cdc21e4d8d00ed33f1923b5153ddcc625acc9138b251da7cfa97ef80"},
    {"windows_one_file", true, {}, 0,
     "c61dbc60f9a06e09652db753a22ff2d6ec6f10b206678fa0842cb780c78a2719"},
    {"windows_volumes", true, {"--volume-size", "20K"}, 3,
     "a20797dab72bfc6bf7a84d6711a703dd1389ee342d4a900685beebcb25372f21"},
    {"windows_level_9_prefix", true, {"--level", "9", "--prefix", "disk", "--volume-size", "16K"}, 3,
     "de2a9ca6b85b6a1b005b060f2f1bf24ba3d8c52204adcc2c0d3a926ffd770b0a"},
};

void PrintTo(const StableRow& row, std::ostream* out)
{
    *out << row.label;
}

class StableBytesTest : public ::testing::TestWithParam<StableRow> {};

TEST_P(StableBytesTest, IsWhatMkPackageAlwaysWrote)
{
    const StableRow& row = GetParam();
    ScratchFolder scratch;
    // An odd stub size, so that the first volume is padded.
    std::string stub = scratch / "stub";
    WriteFile(stub, FakeStub(4001, row.windows), 0755);
    std::string source = scratch.Make("source");
    WriteFile(source + "/setup.exe", "MZ a setup program\n", 0755);
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + " of a text that deflate shrinks\n";
    WriteFile(source + "/docs/readme.txt", text);
    WriteFile(source + "/docs/private.txt", "not for everyone\n", 0600);
    WriteFile(source + "/data/noise.bin", NoiseBytes(50000, 5));
    WriteFile(source + "/data/empty.dat", "");
    WriteFile(source + "/Données/été.txt", "Grüße\n");
    std::string empty = scratch.Make("source/logs");
    ASSERT_EQ(chmod(empty.c_str(), 0750), 0);

    std::string out = scratch.Make("out") + "/install.exe";
    std::vector<std::string> argv{MkPackagePath(), "-q", "--stub", stub, "--setup", "setup.exe", "--mtime",
                                  "1700000000"};
    for (const char* arg : row.args)
        argv.push_back(arg);
    argv.insert(argv.end(), {"-o", out, source});
    ChildResult made = RunProgram(argv, scratch.Path());
    ASSERT_EQ(made.code, 0) << made.err;

    std::string prefix = "z";
    for (size_t i = 0; i + 1 < row.args.size(); ++i)
        if (std::string(row.args[i]) == "--prefix")
            prefix = row.args[i + 1];
    std::vector<std::string> files{out};
    for (int number = 1; number <= row.volumes; ++number)
        files.push_back(VolumeName(out, prefix, number));
    EXPECT_FALSE(PathExists(VolumeName(out, prefix, row.volumes + 1)));
    std::string listing;
    for (const std::string& file : files)
        listing += Hex(pack::Sha256(ReadFile(file))) + "  " + file.substr(file.rfind('/') + 1) + "\n";
    EXPECT_EQ(Hex(pack::Sha256(listing)), row.digest) << listing;
}

INSTANTIATE_TEST_SUITE_P(Tools, StableBytesTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<StableRow>& info) { return info.param.label; });

} // namespace
} // namespace tooltest
