// SPDX-License-Identifier: Zlib
// What a publisher chooses when packing, on both targets: the stub's own
// arguments passed on to the setup program (an .exe, a batch file, a shell
// script), the setup program's exit code as the stub's, an unattended run
// whose failure goes to the console instead of a box, and progress that
// shows nothing where nobody looks. A package without these options runs
// as it always did (every other table).
#include <signal.h>

#include <fstream>

#include "StubCase.h"
#include "harness/ChildProcess.h"

namespace e2e {
namespace {

// The arguments of every row: a switch, a blank inside quotes, a quote,
// an empty one.
const char kCommandTail[] = "/S \"a b\" c\\\"d \"\"";
const std::vector<std::string> kArguments = {"/S", "a b", "c\"d", ""};

class OptionsTest : public TargetTest {
protected:
    // A package of the sample payload and setup (a program entry of the
    // target's sample program when data is empty), with flags.
    std::vector<pack::ZipEntry> Write(uint32_t flags, const std::string& setup, const std::string& data = "",
                                      const std::vector<pack::ZipEntry>& extra = {})
    {
        std::vector<pack::ZipEntry> entries = SamplePayload();
        entries.push_back(data.empty() ? ProgramEntry(setup) : FileEntry(setup, data, 0100755));
        entries.insert(entries.end(), extra.begin(), extra.end());
        pack::PackageOptions options;
        options.setupName = setup;
        options.stubOptions.flags = flags;
        WritePackage(FirstVolume(), entries, options);
        m_ws.Seal();
        return entries;
    }

    // A run with the stub's command line ending in tail (Windows: the text
    // after the program's name, through a launcher that puts it there as
    // it is; natively args), and env besides the workspace's own.
    RunResult RunWith(const std::string& tail, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        if (T().Kind() == TargetKind::Native)
            return T().Run(Request(args, env));
        std::vector<std::string> argv = {"wine", SFX_E2E_WINE_LAUNCHER};
        for (const auto& setting : env)
            argv.insert(argv.end(), {"--env", setting.first + "=" + setting.second});
        argv.insert(argv.end(), {"--env", "TEMP=" + T().HostPath(m_ws.Tmp()), "--env",
                                 "TMP=" + T().HostPath(m_ws.Tmp()), "--env",
                                 "SFX_SETUP_REPORT=" + T().HostPath(ReportPath()), "--",
                                 T().HostPath(FirstVolume())});
        if (!tail.empty())
            argv.push_back(tail);
        sfxtest::RunOptions run;
        run.environment["WINEPREFIX"] = SFX_E2E_WINEPREFIX;
        run.environment["WINEARCH"] = "win32";
        run.environment["WINEDEBUG"] = "-all";
        run.environment["LC_ALL"] = "C.UTF-8";
        run.environment["DISPLAY"] = std::nullopt;
        run.logFolder = m_ws.Out().string();
        run.timeoutSeconds = 60;
        run.workingFolder = m_ws.Cwd().string();
        sfxtest::ChildResult ended = sfxtest::RunProgram(argv, run);
        RunResult result;
        result.exitCode = ended.code;
        result.signal = ended.signal;
        result.timedOut = ended.timedOut;
        result.output = ended.out;
        result.errors = ended.err;
        return result;
    }

    std::string ReadText(const fs::path& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_P(OptionsTest, ArgumentsReachTheSetupProgram)
{
    std::vector<pack::ZipEntry> entries = Write(pack::kOptionPassArguments, T().SetupName());

    RunResult result = RunWith(kCommandTail, kArguments);

    EXPECT_EQ(result.exitCode, 1) << result.Describe();
    SetupReport report = ReadSetupReport(ReportPath());
    ASSERT_TRUE(report.exists) << result.Describe();
    EXPECT_EQ(report.args, kArguments);
    ExpectNothingLeft();
}

TEST_P(OptionsTest, WithoutTheOptionTheSetupProgramGetsNoArguments)
{
    Write(0, T().SetupName());

    RunResult result = RunWith(kCommandTail, kArguments);

    EXPECT_EQ(result.exitCode, 1) << result.Describe();
    SetupReport report = ReadSetupReport(ReportPath());
    ASSERT_TRUE(report.exists) << result.Describe();
    EXPECT_EQ(report.argc, 1);
    ExpectNothingLeft();
}

// A script (a shell script natively, a batch file on Windows) gets them
// too, the characters that a command interpreter reads among them, and
// passes them to the sample program, which reports what arrived.
TEST_P(OptionsTest, ArgumentsReachAScript)
{
    const bool windows = T().Kind() == TargetKind::Windows;
    const std::string program = windows ? "report.exe" : "report";
    const std::string script = windows ? "setup.bat" : "setup.sh";
    const std::string text = windows ? "@\"%~dp0report.exe\" %*\r\n" : "#!/bin/sh\nexec \"$(dirname \"$0\")/report\" \"$@\"\n";
    // Wine's cmd.exe loses a '%' inside quotes (it does not take the
    // %cd:~,% form that keeps it on Windows): no '%' here.
    std::string tail = std::string(kCommandTail) + " \"x&y\" p^q \"r\"\"s\" \"t|u\"";
    std::vector<std::string> args = kArguments;
    args.insert(args.end(), {"x&y", "p^q", "r\"s", "t|u"});
    Write(pack::kOptionPassArguments, script, text, {ProgramEntry(program)});

    RunResult result = RunWith(tail, args);

    EXPECT_EQ(result.exitCode, 1) << result.Describe();
    SetupReport report = ReadSetupReport(ReportPath());
    ASSERT_TRUE(report.exists) << result.Describe();
    EXPECT_EQ(report.args, args);
    ExpectNothingLeft();
}

struct ExitRow {
    const char* label;
    int code;
};

const ExitRow kExitRows[] = {{"zero", 0}, {"three", 3}, {"255", 255}};

using ExitCodeTest = TableTest<ExitRow>;

TEST_P(ExitCodeTest, TheStubEndsWithTheSetupProgramsCode)
{
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(ProgramEntry(T().SetupName()));
    pack::PackageOptions options;
    options.setupName = T().SetupName();
    options.stubOptions.flags = pack::kOptionExitCode;
    WritePackage(FirstVolume(), entries, options);
    m_ws.Seal();

    RunResult result = T().Run(Request({}, {{"SFX_SETUP_EXIT", std::to_string(R().code)}}));

    EXPECT_EQ(result.exitCode, R().code) << result.Describe();
    EXPECT_TRUE(result.boxes.empty()) << result.Describe();
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, ExitCodeTest, ::testing::ValuesIn(TargetRows(kExitRows)), TableNamer());

TEST_P(OptionsTest, AFailureOfTheStubStillEndsWithOne)
{
    Write(pack::kOptionExitCode, T().SetupName(), "", {FileEntry("../evil.txt", "never written\n")});

    RunResult result = T().Run(Request({}, {{"SFX_SETUP_EXIT", "0"}}));

    ExpectBox(result, Quote("File ../evil.txt is bad or corrupted."));
    EXPECT_FALSE(fs::exists(ReportPath()));
    ExpectNothingLeft();
}

// Unattended: the failure's message goes where the caller reads it (the
// stub's stderr), no box shows, the run ends with 1 and cleans up. (The
// native stub's box is that same line on stderr, so there it is one box.)
TEST_P(OptionsTest, AnUnattendedFailureShowsNoBox)
{
    Write(pack::kOptionUnattended | pack::kOptionProgress, T().SetupName(), "",
          {FileEntry("../evil.txt", "never written\n")});

    RunResult result = T().Run(Request());

    EXPECT_EQ(result.exitCode, 1) << result.Describe();
    EXPECT_EQ(result.boxes.size(), T().Kind() == TargetKind::Windows ? 0u : 1u) << result.Describe();
    EXPECT_TRUE(result.traced) << result.Describe();
    EXPECT_NE(result.errors.find("Error: File ../evil.txt is bad or corrupted."), std::string::npos)
        << result.Describe();
    EXPECT_FALSE(fs::exists(ReportPath()));
    ExpectNothingLeft();
}

// Progress where nobody looks (natively stderr is no terminal here; under
// Wine the run has no display): the run is the plain one.
TEST_P(OptionsTest, ProgressWithNobodyToSeeItChangesNothing)
{
    std::vector<pack::ZipEntry> entries = Write(pack::kOptionProgress, T().SetupName());

    RunResult result = T().Run(Request());

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, OptionsTest, ::testing::ValuesIn(Targets()), TargetNamer());

// POSIX: a setup program ended by a signal ends the stub by the same one,
// once the run has cleaned up.
TEST_F(NativeTest, ASetupProgramEndedByASignalEndsTheStubSo)
{
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(FileEntry("setup", "#!/bin/sh\nkill -USR1 $$\n", 0100755));
    pack::PackageOptions options;
    options.setupName = "setup";
    options.stubOptions.flags = pack::kOptionExitCode;
    WritePackage(FirstVolume(), entries, options);
    m_ws.Seal();

    RunResult result = T().Run(Request());

    EXPECT_EQ(result.signal, SIGUSR1) << result.Describe();
    ExpectNothingLeft();
}

} // namespace
} // namespace e2e
