// SPDX-License-Identifier: Zlib
// What a package may rely on, on Windows: the volumes are found by the 8.3
// short name; a batch setup program starts from any temporary path; a
// setup program that needs administrator rights starts through the prompt
// for them.
#include "TrustCase.h"
#include "harness/ChildProcess.h"

namespace e2e {
namespace {

TEST_F(StartTest, WindowsByTheShortName)
{
    // A long name, so that its short form is another one.
    std::vector<pack::ZipEntry> entries = WriteStartPackage(TargetKind::Windows, "installer-package.exe");
    RunRequest request = Through(SFX_E2E_WINE_LAUNCHER, {"--short", "--", T().HostPath(m_ws.Pkg() / "installer-package.exe")});
    m_ws.Seal();

    RunResult result = T().Run(request);

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

// A batch setup program runs by its name from its own folder: cmd.exe
// reads nothing of the temporary directory's path, whatever it holds.
struct BatchRow {
    const char* label;
    const char* folder; // the temporary directory's last name
};

const BatchRow kBatchRows[] = {
    {"percent_variable", "t%OS%x"}, {"double_percent", "t%%x"}, {"ampersand", "t&x"},
    {"caret", "t^x"},               {"exclamation", "t!x"},     {"plain", "plain"},
};

class BatchTest : public TrustCase, public ::testing::TestWithParam<BatchRow> {
protected:
    void SetUp() override { UseTarget(TargetKind::Windows); }
};

TEST_P(BatchTest, StartsFromAnyTemporaryPath)
{
    const char kBatch[] = "@echo off\r\necho ran>\"%SFX_SETUP_REPORT%\"\r\ncd>>\"%SFX_SETUP_REPORT%\"\r\n";
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(FileEntry("install.bat", kBatch));
    pack::PackageOptions options;
    options.setupName = "install.bat";
    WritePackage(FirstVolume(), entries, options);
    fs::path temp = m_ws.Tmp() / GetParam().folder;
    fs::create_directories(temp);
    m_ws.Seal();

    // Started without cmd, which would read the folder's name itself.
    sfxtest::RunOptions run;
    run.environment["WINEPREFIX"] = SFX_E2E_WINEPREFIX;
    run.environment["WINEARCH"] = "win32";
    run.environment["WINEDEBUG"] = "-all";
    run.environment["LC_ALL"] = "C.UTF-8";
    run.environment["DISPLAY"] = std::nullopt;
    run.logFolder = m_ws.Out().string();
    run.timeoutSeconds = 60;
    sfxtest::ChildProcess child;
    ASSERT_TRUE(child.Start({"wine", SFX_E2E_WINE_LAUNCHER, "--env", "TEMP=" + T().HostPath(temp), "--env",
                             "TMP=" + T().HostPath(temp), "--env", "SFX_SETUP_REPORT=" + T().HostPath(ReportPath()),
                             "--", T().HostPath(FirstVolume())},
                            run));
    sfxtest::ChildResult ended = child.Wait();

    EXPECT_EQ(ended.code, 1) << ended.err;
    std::string report = ReadFile(ReportPath());
    EXPECT_EQ(report.substr(0, 5), "ran\r\n") << "the batch setup program did not run: " << ended.err;
    EXPECT_NE(report.find(T().HostPath(temp)), std::string::npos) << "it ran in its own folder: " << report;
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, BatchTest, ::testing::ValuesIn(kBatchRows),
                         [](const ::testing::TestParamInfo<BatchRow>& info) {
                             return std::string("Windows_") + info.param.label;
                         });

// Where installer detection is off, CreateProcess refuses a setup program
// whose manifest asks for administrator rights (ERROR_ELEVATION_REQUIRED).
// Wine does not enforce that: the test build of the stub makes its first
// start fail so. The stub then starts the program through the elevation
// prompt (ShellExecuteEx, "runas") and waits for it as before.
class ElevationTest : public TrustCase, public ::testing::Test {
protected:
    void SetUp() override { UseTarget(TargetKind::Windows); }
};

TEST_F(ElevationTest, ASetupProgramThatNeedsAdministratorRightsStartsThroughThePrompt)
{
    std::vector<pack::ZipEntry> entries = Payload("genuine");
    Write(FirstVolume(), entries, false, T().TestStub());
    m_ws.Seal();

    RunResult result = T().Run(Request({}, {{"SFX_FAULT", "spawn:1:elevation"}}));

    ExpectNoBox(result);
    EXPECT_NE(result.errors.find("Call shell32.ShellExecuteExW("), std::string::npos) << "no start through the prompt";
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

} // namespace
} // namespace e2e
