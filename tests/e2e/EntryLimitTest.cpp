// SPDX-License-Identifier: Zlib
// Past the classic entry limit: a folder of 65,536 files, more than the
// classic end record's count holds, packed by mkpackage (with the ZIP64
// end records), installs completely on both targets.
#include "StubCase.h"
#include "harness/ChildProcess.h"
#include "harness/SetupReport.h"
#include "harness/TestFiles.h"

namespace e2e {
namespace {

const int kEntries = 65536;

class EntryLimitTest : public TargetTest {
protected:
    // The setup program and count - 1 small files in 64 folders.
    fs::path WriteSource(int count) const
    {
        fs::path source = m_ws.Out() / "source";
        WriteFile(source / T().SetupName(), ReadFile(T().SetupProgram()), 0755);
        for (int i = 0; i + 1 < count; ++i) {
            fs::path folder = source / ("d" + std::to_string(i % 64));
            if (i < 64)
                fs::create_directories(folder);
            WriteFile(folder / ("f" + std::to_string(i) + ".txt"), std::to_string(i) + "\n");
        }
        return source;
    }

    sfxtest::ChildResult Pack(const fs::path& source) const
    {
        sfxtest::RunOptions options;
        options.environment["TMPDIR"] = m_ws.Out().string();
        options.logFolder = m_ws.Out().string();
        return sfxtest::RunProgram({SFX_E2E_NATIVE_MKPACKAGE, "-q", "--stub", T().Stub().string(), "--setup",
                                    T().SetupName(), "-o", FirstVolume().string(), source.string()},
                                   options);
    }
};

TEST_P(EntryLimitTest, PackagePastTheClassicEntryLimitInstalls)
{
    fs::path source = WriteSource(kEntries);
    sfxtest::ChildResult made = Pack(source);
    ASSERT_EQ(made.code, 0) << made.err;
    m_ws.Seal();

    RunResult result = T().Wait(T().Start(Request()), 600);
    ExpectNoBox(result);
    sfxtest::SetupReport report = sfxtest::ReadSetupReport(ReportPath().string());
    ASSERT_TRUE(report.complete) << "the setup program did not run to its end";
    // Every entry, and the temporary archive beside them.
    EXPECT_EQ(report.files.size(), size_t(kEntries) + 1);
    EXPECT_EQ(report.files.count("d62/f65534.txt"), 1u);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, EntryLimitTest, ::testing::ValuesIn(Targets()), TargetNamer());

} // namespace
} // namespace e2e
