// SPDX-License-Identifier: Zlib
// Every system call of a run made to fail in turn, on both targets: the
// test build of the stub counts its calls (SFX_CALL_COUNTS) and fails the
// Nth call of a kind (SFX_FAULT). Whatever fails, the stub ends by itself
// with exit code 1, shows at most one "Error" box, never fails silently
// (a run either shows its box or starts the setup program, which finishes
// before the stub ends), never touches the package, and leaves nothing in
// the temporary directory unless the failing call is one of the clean-up's
// own: a file that cannot be deleted stays, and so does a folder whose
// identity cannot be checked before it is removed.
#include <fstream>
#include <map>
#include <sstream>

#include "StubCase.h"

namespace e2e {
namespace {

struct FaultRow {
    const char* label;
    const char* kind;    // a name of platform/FaultInjection.h
    const char* variant; // "", or how the call fails: "full", "missing"
    enum { Nothing, EmptyFolders, Anything } leaves; // what a failing call may leave behind
};

const FaultRow kFaultRows[] = {
    {"open", "open", "", FaultRow::Nothing},
    {"open_missing", "open", "missing", FaultRow::Nothing},
    {"create", "create", "", FaultRow::Nothing},
    {"create_full", "create", "full", FaultRow::Nothing},
    {"read", "read", "", FaultRow::Nothing},
    {"write", "write", "", FaultRow::Nothing},
    {"write_full", "write", "full", FaultRow::Nothing},
    {"close", "close", "", FaultRow::Nothing},
    {"query", "query", "", FaultRow::Nothing},
    {"stat", "stat", "", FaultRow::EmptyFolders},
    {"mkdir", "mkdir", "", FaultRow::Nothing},
    {"rmdir", "rmdir", "", FaultRow::Anything},
    {"delete", "delete", "", FaultRow::Anything},
    {"opendir", "opendir", "", FaultRow::Anything},
    {"chmod", "chmod", "", FaultRow::Nothing},
    {"space", "space", "", FaultRow::Nothing},
    {"temp", "temp", "", FaultRow::Nothing},
    {"spawn", "spawn", "", FaultRow::Nothing},
};

// Under Wine a run takes the better part of a second: there the positions
// are sampled, natively every call is failed once.
std::vector<uint64_t> Positions(uint64_t calls, TargetKind kind)
{
    const uint64_t every = kind == TargetKind::Native ? 400 : 12;
    std::vector<uint64_t> positions;
    if (calls <= every) {
        for (uint64_t n = 1; n <= calls; ++n)
            positions.push_back(n);
        return positions;
    }
    // The first and last few, where opening and clean-up happen, and
    // evenly spread ones between.
    for (uint64_t n = 1; n <= every / 3; ++n)
        positions.push_back(n);
    for (uint64_t i = 1; i < every / 3; ++i)
        positions.push_back(every / 3 + i * (calls - 2 * (every / 3)) / (every / 3));
    for (uint64_t n = calls - every / 3 + 1; n <= calls; ++n)
        positions.push_back(n);
    return positions;
}

std::map<std::string, uint64_t> ReadCounts(const fs::path& path)
{
    std::map<std::string, uint64_t> counts;
    std::ifstream in(path);
    std::string name;
    uint64_t count;
    while (in >> name >> count)
        counts[name] = count;
    return counts;
}

bool IsEmptyFolder(const fs::path& folder)
{
    return fs::is_directory(folder) && fs::directory_iterator(folder) == fs::directory_iterator();
}

std::string Listing(const fs::path& folder)
{
    std::string text;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        text += "  " + fs::relative(entry.path(), folder).string() + "\n";
    return text;
}

using FaultTest = TableTest<FaultRow>;

TEST_P(FaultTest, EveryFailingCallEndsInOneBoxOrAFinishedSetup)
{
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.insert(entries.begin(), ProgramEntry(T().SetupName()));
    entries.push_back(FileEntry("data/noise.bin", NoiseBytes(200000)));
    pack::PackageOptions options;
    options.setupName = T().SetupName();
    options.volumeSize = fs::file_size(T().TestStub()) + 4000;
    std::vector<fs::path> volumes = WritePackage(FirstVolume(), entries, options, T().TestStub());
    ASSERT_GE(volumes.size(), 1u) << "the package should have continuation volumes";
    m_ws.Seal();
    sfxtest::Tree package = sfxtest::SnapshotTree(m_ws.Pkg().string());

    // The calls of a run that succeeds.
    fs::path countsPath = m_ws.Out() / "counts.txt";
    RunResult clean = T().Run(Request({}, {{"SFX_CALL_COUNTS", T().HostPath(countsPath)}}));
    ExpectNoBox(clean);
    ExpectInstalled(ReadSetupReport(ReportPath().string()), entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
    std::map<std::string, uint64_t> counts = ReadCounts(countsPath);
    ASSERT_EQ(counts.count(R().kind), 1u) << "no count of " << R().kind << " in " << countsPath;
    uint64_t calls = counts[R().kind];
    if (calls == 0)
        GTEST_SKIP() << "the run makes no " << R().kind << " call";

    for (uint64_t n : Positions(calls, T().Kind())) {
        std::string fault = std::string(R().kind) + ":" + std::to_string(n);
        if (*R().variant)
            fault += std::string(":") + R().variant;
        SCOPED_TRACE("SFX_FAULT=" + fault + " of " + std::to_string(calls));
        fs::remove(ReportPath());

        RunResult result = T().Run(Request({}, {{"SFX_FAULT", fault}}));

        ASSERT_FALSE(result.timedOut) << result.Describe();
        EXPECT_EQ(result.signal, 0) << result.Describe();
        EXPECT_EQ(result.exitCode, 1) << result.Describe();
        EXPECT_LE(result.boxes.size(), 1u) << result.Describe();
        for (const Box& box : result.boxes)
            EXPECT_EQ(box.caption, "Error") << result.Describe();
        SetupReport report = ReadSetupReport(ReportPath().string());
        if (report.exists) {
            EXPECT_EQ(report.runs, 1) << report.text;
            EXPECT_TRUE(report.complete) << "the stub ended before its setup program:\n" << report.text;
        } else {
            EXPECT_EQ(result.boxes.size(), 1u) << "neither a box nor the setup program: " << result.Describe();
        }
        EXPECT_EQ(sfxtest::CompareTrees(package, sfxtest::SnapshotTree(m_ws.Pkg().string())), "")
            << "the package changed";
        if (R().leaves == FaultRow::EmptyFolders) {
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_ws.Tmp()))
                EXPECT_TRUE(entry.is_directory()) << "left in the temporary directory: " << entry.path();
        }
        if (R().leaves != FaultRow::Nothing) {
            std::error_code ignored;
            for (const fs::directory_entry& entry : fs::directory_iterator(m_ws.Tmp()))
                fs::remove_all(entry.path(), ignored);
        }
        EXPECT_TRUE(IsEmptyFolder(m_ws.Tmp())) << "left in the temporary directory:\n" << Listing(m_ws.Tmp());
        ExpectNothingLeft();
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(E2e, FaultTest, ::testing::ValuesIn(TargetRows(kFaultRows)), TableNamer());

} // namespace
} // namespace e2e
