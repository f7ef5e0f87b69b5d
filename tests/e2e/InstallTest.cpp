// SPDX-License-Identifier: Zlib
// Whole packages that install, on both targets: which extracted file is
// started, from which folder, with which arguments; that the stub waits
// for it, exits with 1, and leaves nothing behind.
#include "StubCase.h"

namespace e2e {
namespace {

struct LaunchRow {
    const char* label;
    std::vector<std::string> programs; // entries holding the setup program, in archive order
    const char* setupName;             // in the package tail
    int started;                       // index of the program that runs; -1: none
    const char* cwd;                   // its folder, relative to the working folder
};

const LaunchRow kLaunchRows[] = {
    {"top_level", {"{S}"}, "{S}", 0, ""},
    {"in_a_folder", {"a/b/{S}"}, "{S}", 0, "a/b"},
    {"folder_part_slash", {"other/{S}", "disk1/{S}"}, "disk1/{S}", 1, ""},
    {"folder_part_backslash", {"other/{S}", "disk1/{S}"}, "disk1\\{S}", 1, ""},
    {"folder_part_deeper", {"x/disk1/{S}"}, "disk1/{S}", 0, "x"},
    {"first_of_two_top_first", {"{S}", "sub/{S}"}, "{S}", 0, ""},
    {"first_of_two_sub_first", {"sub/{S}", "{S}"}, "{S}", 0, "sub"},
    {"stored_upper_case", {"{U}"}, "{S}", 0, ""},
    {"named_upper_case", {"{S}"}, "{U}", 0, ""},
    {"longer_name_is_no_match", {"my{S}", "{S}"}, "{S}", 1, ""},
    {"only_a_longer_name", {"my{S}"}, "{S}", -1, ""},
    {"empty_name", {"{S}"}, "", -1, ""},
    {"no_such_file", {"{S}"}, "nosuch{S}", -1, ""},
};

using LaunchTest = TableTest<LaunchRow>;

TEST_P(LaunchTest, StartsTheRightProgramOnceAndCleansUp)
{
    std::string name = WithSetupName(R().setupName, T().SetupName());
    std::vector<pack::ZipEntry> entries;
    for (const std::string& program : R().programs)
        entries.push_back(ProgramEntry(WithSetupName(program, T().SetupName())));
    for (const pack::ZipEntry& entry : SamplePayload())
        entries.push_back(entry);
    pack::PackageOptions options;
    options.setupName = name;
    WritePackage(FirstVolume(), entries, options);
    m_ws.Seal();

    // The setup program takes its time: a stub that did not wait for it
    // would end before the report is written.
    RunResult result = T().Run(Request({}, {{"SFX_SETUP_SLEEP_MS", "300"}}));

    ExpectNoBox(result);
    SetupReport report = ReadSetupReport(ReportPath());
    if (R().started < 0) {
        EXPECT_FALSE(report.exists) << "nothing may start:\n" << report.text;
    } else {
        ExpectInstalled(report, entries, entries[size_t(R().started)].name, R().cwd, m_ws.Tmp());
    }
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, LaunchTest, ::testing::Combine(::testing::ValuesIn(Targets()), ::testing::ValuesIn(kLaunchRows)),
                         TableNamer());

using InstallTest = TargetTest;

// A temporary directory whose path holds a space (C:\Users\First Last\...),
// which already holds files of the names the package extracts.
TEST_P(InstallTest, SpaceInTheTemporaryPathAndFilesOfTheSameNames)
{
    fs::path temp = m_ws.Tmp() / "First Last";
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.insert(entries.begin(), ProgramEntry(T().SetupName()));
    for (const pack::ZipEntry& entry : entries)
        if (entry.name.back() != '/')
            WriteFile(temp / entry.name, "was here before: " + entry.name);
    pack::PackageOptions options;
    options.setupName = T().SetupName();
    WritePackage(FirstVolume(), entries, options);
    m_ws.Seal();

    RunRequest request = Request();
    request.tempDir = temp;
    RunResult result = T().Run(request);

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", temp);
    ExpectNothingLeft();
}

// A package as earlier versions of the tools wrote it: several volumes
// behind the classic tail, no volume digests, a first volume of any
// length, no options, a name beyond ASCII without the UTF-8 flag (bytes
// of code page 1252): it installs as it always did, and the stub ends
// with 1.
TEST_P(InstallTest, APackageWrittenTheEarlierWayInstallsTheSame)
{
    pack::PackageOptions options;
    options.setupName = T().SetupName();
    options.volumeSize = StubBytes().size() + 4001;
    options.align = false;
    options.digests = false;
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(FileEntry("data/noise.bin", NoiseBytes(size_t(2 * options.volumeSize), 7)));
    pack::ZipEntry unflagged = FileEntry("caf\xE9.txt", "an old name");
    unflagged.markUtf8 = false;
    entries.push_back(unflagged);
    entries.push_back(ProgramEntry(T().SetupName()));
    ASSERT_GE(WritePackage(FirstVolume(), entries, options).size(), 3u);
    m_ws.Seal();

    RunResult result = T().Run(Request());

    EXPECT_EQ(result.exitCode, 1) << result.Describe();
    ExpectNoBox(result);
    // POSIX keeps the name's bytes; Windows reads them in its code page.
    std::vector<pack::ZipEntry> expected = entries;
    if (T().Kind() == TargetKind::Windows)
        expected[expected.size() - 2].name = "caf\xC3\xA9.txt";
    ExpectInstalled(ReadSetupReport(ReportPath()), expected, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

// The stub reads no command line and ignores the setup program's exit code.
TEST_P(InstallTest, ArgumentsAndTheSetupExitCodeChangeNothing)
{
    std::vector<pack::ZipEntry> entries = WriteSamplePackage(T().SetupName());
    m_ws.Seal();

    RunResult result = T().Run(Request({"/S", "--target=elsewhere", "extra"}, {{"SFX_SETUP_EXIT", "7"}}));

    ExpectNoBox(result);
    SetupReport report = ReadSetupReport(ReportPath());
    ExpectInstalled(report, entries, T().SetupName(), "", m_ws.Tmp());
    EXPECT_TRUE(report.args.empty());
    ExpectNothingLeft();
}

// A file that the name matches but that is no program.
TEST_P(InstallTest, MatchedFileThatIsNoProgram)
{
    std::vector<pack::ZipEntry> entries = SamplePayload();
    pack::PackageOptions options;
    options.setupName = "docs/guide.txt";
    WritePackage(FirstVolume(), entries, options);
    m_ws.Seal();

    RunResult result = T().Run(Request());

    ExpectBox(result, "Can not execute " + InWork(m_ws.Tmp(), "docs/guide.txt"));
    EXPECT_FALSE(fs::exists(ReportPath()));
    ExpectNothingLeft();
}

// Two packages started at the same time in one temporary directory: each
// extracts into its own working folder and removes only what it made.
TEST_P(InstallTest, TwoPackagesAtTheSameTime)
{
    struct Run {
        fs::path first, report;
        std::vector<pack::ZipEntry> entries;
    } runs[2];
    for (int i = 0; i < 2; ++i) {
        runs[i].first = m_ws.Pkg() / ("p" + std::to_string(i)) / T().FirstVolumeName();
        runs[i].report = m_ws.Out() / ("report" + std::to_string(i) + ".txt");
        runs[i].entries = SamplePayload();
        runs[i].entries.push_back(FileEntry("only-in-" + std::to_string(i) + ".txt", std::string(100 + i, 'x')));
        runs[i].entries.push_back(FileEntry("readme.txt", "package " + std::to_string(i)));
        runs[i].entries.erase(runs[i].entries.begin()); // the sample readme.txt
        runs[i].entries.push_back(ProgramEntry(T().SetupName()));
        pack::PackageOptions options;
        options.setupName = T().SetupName();
        WritePackage(runs[i].first, runs[i].entries, options);
    }
    m_ws.Seal();

    Started started[2];
    for (int i = 0; i < 2; ++i) {
        RunRequest request = Request({}, {{"SFX_SETUP_SLEEP_MS", "1500"}});
        request.program = runs[i].first;
        request.env.back().second = T().HostPath(runs[i].report);
        started[i] = T().Start(request);
    }
    for (int i = 0; i < 2; ++i) {
        RunResult result = T().Wait(started[i]);
        ExpectNoBox(result);
        SetupReport report = ReadSetupReport(runs[i].report);
        ExpectInstalled(report, runs[i].entries, T().SetupName(), "", m_ws.Tmp());
    }
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, InstallTest, ::testing::ValuesIn(Targets()), TargetNamer());

} // namespace
} // namespace e2e
