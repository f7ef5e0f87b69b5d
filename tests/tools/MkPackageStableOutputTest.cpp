// SPDX-License-Identifier: Zlib
// The bytes mkpackage writes for a fixed input, held against the digests
// of what it wrote when this test was written: a change of the code that
// is meant to change nothing a package holds must keep them. The stubs are
// stand-ins of fixed bytes, so that a change of the real stubs does not
// show here; the archive, the tail, the digest block and the volumes do.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "FakeStub.h"
#include "PackageLayout.h"
#include "PackageWriter.h"
#include "TextForms.h"
#include "ToolCase.h"
#include "harness/TestFiles.h"

namespace tooltest {

using namespace sfxtest;
namespace {

struct StableRow {
    const char* label;
    bool windows;                  // the stand-in for the Windows stub, and --target windows
    std::vector<std::string> args; // besides --stub, --mtime, -o and the source
    size_t volumes;                // continuation volumes written
    const char* digest;            // SHA-256 of every file written, first volume first, one after the other
};

class StableOutputTest : public ToolCase, public ::testing::WithParamInterface<StableRow> {
public:
    void SetUp() override
    {
        ToolCase::SetUp();
        m_source = m_scratch.Make("source");
        WriteFile(m_source + "/setup.exe", "#!/bin/sh\necho setup\n", 0755);
        WriteFile(m_source + "/docs/readme.txt", TextBytes(30000));
        WriteFile(m_source + "/docs/private.txt", "not for everyone\n", 0600);
        WriteFile(m_source + "/data/noise.bin", NoiseBytes(20000, 5));
        WriteFile(m_source + "/data/empty.dat", "");
        WriteFile(m_source + "/with space/\xC3\xA4rger.txt", "names beyond ASCII\n");
        // An empty folder is stored with its permission bits: fixed here,
        // whatever the umask.
        chmod(m_scratch.Make("source/logs").c_str(), 0750);
    }

    std::string m_source;
};

const StableRow kRows[] = {
    {"native", false, {"--setup", "setup.exe", "--volume-size", "9000"}, 2,
     "3ddf8f9e3edd0e3b0a04f9ed2e2d87bbb8aaacd6d8439a7dc0d1a8b3a65f8a6c"},
    {"windows", true, {"--setup", "setup.exe", "--volume-size", "9000", "--prefix", "p", "--level", "9"}, 2,
     "1f6b66254dc638c9f762047ff98be38764820a40c5768845fe3f43cb4d22fa6f"},
};

TEST_P(StableOutputTest, WritesTheSameBytesAsBefore)
{
    const StableRow& row = GetParam();
    std::string stub = m_scratch.Path() + "/stub";
    WriteFile(stub, FakeStub(3000, row.windows), 0755);
    std::string out = m_scratch.Make("out") + (row.windows ? "/install.exe" : "/install");
    std::vector<std::string> args{"-q", "--stub", stub, "--mtime", "1700000000", "-o", out};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back(m_source);
    ChildResult made = Tool(args);
    ASSERT_EQ(made.code, 0) << made.err;

    PackageLayout layout = ReadPackage(out);
    EXPECT_EQ(layout.volumes.size(), row.volumes);
    std::string bytes = ReadFile(out);
    for (const std::string& volume : layout.volumes)
        bytes += ReadFile(volume);
    EXPECT_EQ(pack::HexText(pack::Sha256(bytes)), row.digest);
}

INSTANTIATE_TEST_SUITE_P(Tools, StableOutputTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<StableRow>& info) { return info.param.label; });

} // namespace
} // namespace tooltest
