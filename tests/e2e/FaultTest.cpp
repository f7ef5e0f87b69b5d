// SPDX-License-Identifier: Zlib
// Every system call of a run made to fail in turn, on both targets: the
// test build of the stub counts its calls (SFX_CALL_COUNTS) and fails the
// Nth call of a kind (SFX_FAULT), for every N the run reaches; a failure
// names the call and its position. Whatever fails, the stub ends by itself
// with exit code 1, shows at most one "Error" box, never fails silently
// (a run either shows its box or starts the setup program, which finishes
// before the stub ends), never touches the package, and leaves nothing in
// the temporary directory unless the failing call is one of the clean-up's
// own: a file that cannot be deleted stays, and so does a folder whose
// identity cannot be checked before it is removed.
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "StubCase.h"

namespace e2e {
namespace {

struct FaultRow {
    const char* label;
    const char* kind;    // a name of platform/FaultInjection.h
    const char* variant; // "", or how the call fails: "full", "missing"
    int part, parts;     // this row fails positions part, part + parts, ... (a Wine run takes a second)
    enum { Nothing, EmptyFolders, Anything } leaves; // what a failing call may leave behind
};

const FaultRow kFaultRows[] = {
    {"open", "open", "", 1, 1, FaultRow::Nothing},
    {"open_missing", "open", "missing", 1, 1, FaultRow::Nothing},
    {"create", "create", "", 1, 1, FaultRow::Nothing},
    {"create_full", "create", "full", 1, 1, FaultRow::Nothing},
    {"read_1_of_4", "read", "", 1, 4, FaultRow::Nothing},
    {"read_2_of_4", "read", "", 2, 4, FaultRow::Nothing},
    {"read_3_of_4", "read", "", 3, 4, FaultRow::Nothing},
    {"read_4_of_4", "read", "", 4, 4, FaultRow::Nothing},
    {"write", "write", "", 1, 1, FaultRow::Nothing},
    {"write_full", "write", "full", 1, 1, FaultRow::Nothing},
    {"close", "close", "", 1, 1, FaultRow::Nothing},
    {"query", "query", "", 1, 1, FaultRow::Nothing},
    {"stat_1_of_2", "stat", "", 1, 2, FaultRow::EmptyFolders},
    {"stat_2_of_2", "stat", "", 2, 2, FaultRow::EmptyFolders},
    {"mkdir", "mkdir", "", 1, 1, FaultRow::Nothing},
    {"rmdir", "rmdir", "", 1, 1, FaultRow::Anything},
    {"delete", "delete", "", 1, 1, FaultRow::Anything},
    {"opendir", "opendir", "", 1, 1, FaultRow::Anything},
    {"chmod", "chmod", "", 1, 1, FaultRow::Nothing},
    {"space", "space", "", 1, 1, FaultRow::Nothing},
    {"temp", "temp", "", 1, 1, FaultRow::Nothing},
    {"spawn", "spawn", "", 1, 1, FaultRow::Nothing},
};

// The positions of a row: every one of its part.
std::vector<uint64_t> Positions(uint64_t calls, const FaultRow& row)
{
    std::vector<uint64_t> positions;
    for (uint64_t n = uint64_t(row.part); n <= calls; n += uint64_t(row.parts))
        positions.push_back(n);
    return positions;
}

// The forms of the messages a failing call may bring: the stub's own,
// never a text of another kind.
bool IsStubMessage(const std::string& text)
{
    static const char* const kForms[] = {
        "Archive is bad or corrupted\\.(\n.+)?",
        "Can not createtemp directory",
        "Can not (execute|find|open|read|write to) .+",
        "File .+ is bad or corrupted\\.",
        "Not enough disk space in .+: [0-9]+ MB needed, [0-9]+ MB free\\.",
        "Memory error",
    };
    for (const char* form : kForms)
        if (std::regex_match(text, std::regex(form)))
            return true;
    return false;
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
    // Group-writable: the bit that the creation mask takes is set again.
    entries.push_back(FileEntry("data/shared.txt", "shared\n", 0100664));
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

    for (uint64_t n : Positions(calls, R())) {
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
        for (const Box& box : result.boxes) {
            EXPECT_EQ(box.caption, "Error") << result.Describe();
            EXPECT_TRUE(IsStubMessage(box.text)) << result.Describe();
        }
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

// Windows keeps no permission bits: the stub sets none there.
bool HasCalls(TargetKind kind, const FaultRow& row)
{
    return !(kind == TargetKind::Windows && std::string(row.kind) == "chmod");
}

INSTANTIATE_TEST_SUITE_P(E2e, FaultTest, ::testing::ValuesIn(TargetRows(kFaultRows, HasCalls)), TableNamer());

} // namespace
} // namespace e2e
