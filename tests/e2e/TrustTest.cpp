// What a package may rely on, through the real stub on both targets: the
// file that runs is the file that is read, however the first volume is
// reached; the working folder is private; the clean-up reaches nothing
// that a link left in the working folder leads to; a batch setup program
// starts from any temporary path; a program that needs administrator
// rights is started through the prompt for them; the setup program
// inherits nothing of the stub's.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "StubCase.h"
#include "harness/ChildProcess.h"
#include "harness/FileTree.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Polls until done() or seconds have passed.
bool Eventually(const std::function<bool()>& done, int seconds = 30)
{
    auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The working folder of a run in tempDir, once there is one.
fs::path FindWorkingFolder(const fs::path& tempDir)
{
    std::error_code error;
    for (const auto& item : fs::directory_iterator(tempDir, error))
        if (item.is_directory() && std::regex_match(item.path().filename().string(), std::regex(kWorkPattern)))
            return item.path();
    return fs::path();
}

class TrustCase : public StubCase {
protected:
    // The sample payload, who.txt (which tells packages apart), extra
    // entries and the sample setup program.
    std::vector<pack::ZipEntry> Payload(const std::string& who, const std::vector<pack::ZipEntry>& extra = {}) const
    {
        std::vector<pack::ZipEntry> entries = SamplePayload();
        entries.push_back(FileEntry("who.txt", who + "\n"));
        entries.insert(entries.end(), extra.begin(), extra.end());
        entries.push_back(ProgramEntry(T().SetupName()));
        return entries;
    }

    std::vector<fs::path> Write(const fs::path& first, const std::vector<pack::ZipEntry>& entries,
                                bool volumes = false, const fs::path& stub = fs::path())
    {
        pack::PackageOptions options;
        options.setupName = T().SetupName();
        if (volumes)
            options.volumeSize = fs::file_size(T().Stub()) + 3000;
        return WritePackage(first, entries, options, stub);
    }

    // Whether the setup program reported, with who.txt holding who.
    bool RanWith(const std::string& who) const
    {
        SetupReport report = ReadSetupReport(ReportPath());
        auto found = report.files.find("who.txt");
        return report.exists && found != report.files.end() &&
               found->second == sfxtest::TreeItem::MakeFile(who + "\n");
    }

    // A run of the stub through a helper program: natively the helper
    // itself, under Wine the launcher.
    RunRequest Through(const std::string& helper, const std::vector<std::string>& args) const
    {
        RunRequest request = Request();
        request.program = helper;
        request.args = args;
        return request;
    }
};

class TrustTest : public TrustCase, public ::testing::TestWithParam<TargetKind> {
protected:
    void SetUp() override { UseTarget(GetParam()); }
};

using SwapTest = TrustTest;

// The first volume is renamed once the stub has started, and another
// package is put at its old name: the planted package's setup program never
// runs. Natively the stub reads its own image (/proc/self/exe) and installs
// the genuine package from its new name; on Windows it finds that the file
// at its path is not the one it runs from, and refuses it.
TEST_P(SwapTest, ThePlantedPackageNeverRuns)
{
    fs::path first = FirstVolume();
    Write(first, Payload("genuine"));
    fs::path planted = m_ws.Out() / "planted" / T().FirstVolumeName();
    fs::create_directories(planted.parent_path());
    Write(planted, Payload("planted"));
    m_ws.Seal();

    RunResult result =
        T().Kind() == TargetKind::Native
            ? T().Run(Through(SFX_E2E_HELD_START, {"--swap", first.string(), planted.string(), "--", first.string()}))
            : T().Run(Through(SFX_E2E_WINE_LAUNCHER,
                              {"--swap", T().HostPath(first), T().HostPath(planted), "--", T().HostPath(first)}));

    EXPECT_FALSE(RanWith("planted")) << "the planted package's setup program ran";
    if (T().Kind() == TargetKind::Native) {
        ExpectNoBox(result);
        EXPECT_TRUE(RanWith("genuine")) << result.Describe();
    } else {
        ExpectBox(result, Quote("File " + T().HostPath(first) + " is bad or corrupted."));
        EXPECT_FALSE(fs::exists(ReportPath()));
    }
    // The swap undone, nothing of the run is left.
    fs::remove(first);
    fs::rename(first.string() + ".moved", first);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, SwapTest, ::testing::ValuesIn(Targets()), TargetNamer());

// However the first volume is reached, its volumes are found beside it.
struct StartRow {
    const char* label;
    TargetKind target;
};

const StartRow kStartRows[] = {
    {"relative_path", TargetKind::Native},
    {"link_in_another_folder", TargetKind::Native},
    {"short_name", TargetKind::Windows},
};

class StartTest : public TrustCase, public ::testing::TestWithParam<StartRow> {
protected:
    void SetUp() override { UseTarget(GetParam().target); }
};

TEST_P(StartTest, FindsTheVolumesBesideTheFirst)
{
    // A long name, so that its short form is another one.
    fs::path first = m_ws.Pkg() / (T().Kind() == TargetKind::Native ? "installer-package" : "installer-package.exe");
    std::vector<pack::ZipEntry> entries = Payload("genuine", {FileEntry("data/noise.bin", NoiseBytes(12000, 4))});
    ASSERT_GE(Write(first, entries, true).size(), 1u) << "continuation volumes";
    RunRequest request = Request();
    const std::string label = GetParam().label;
    if (label == "relative_path") {
        request.cwd = first.parent_path();
        request.program = fs::path(".") / first.filename();
    } else if (label == "link_in_another_folder") {
        fs::create_symlink(first, m_ws.Cwd() / "shortcut");
        request.program = m_ws.Cwd() / "shortcut";
    } else {
        request = Through(SFX_E2E_WINE_LAUNCHER, {"--short", "--", T().HostPath(first)});
    }
    m_ws.Seal();

    RunResult result = T().Run(request);

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, StartTest, ::testing::ValuesIn(kStartRows),
                         [](const ::testing::TestParamInfo<StartRow>& info) {
                             return std::string(TargetName(info.param.target)) + "_" + info.param.label;
                         });

// While the setup program runs, the working folder is the user's alone:
// mode 0700 natively; under Wine, which keeps a folder's access list only
// as its Unix mode, no access for others. (Windows itself holds the
// folder's own protected access list: the user, SYSTEM and the
// Administrators.)
using PrivateFolderTest = TrustTest;

TEST_P(PrivateFolderTest, TheWorkingFolderIsTheUsersAlone)
{
    Write(FirstVolume(), Payload("genuine"));
    m_ws.Seal();
    Started started = T().Start(Request({}, {{"SFX_SETUP_SLEEP_MS", "3000"}}));
    fs::path work;
    ASSERT_TRUE(Eventually([&] {
        work = FindWorkingFolder(m_ws.Tmp());
        return !work.empty() && fs::exists(work / "who.txt");
    })) << "no working folder";
    struct stat status;
    ASSERT_EQ(stat(work.c_str(), &status), 0);
    if (T().Kind() == TargetKind::Native) {
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    } else {
        EXPECT_EQ(status.st_mode & 0007, 0u) << "others may enter the working folder";
    }
    RunResult result = T().Wait(started);
    ExpectNoBox(result);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, PrivateFolderTest, ::testing::ValuesIn(Targets()), TargetNamer());

// A setup program that puts links in place of what it was given, to the
// user's own files that carry the payload's names: the clean-up follows
// none of them. Every user file stays; the links go as links.
using LinkCleanupTest = TrustTest;

TEST_P(LinkCleanupTest, LinksLeftInTheWorkingFolderAreNeverFollowed)
{
    fs::path user = m_ws.Out() / "user";
    fs::create_directories(user);
    WriteFile(user / "readme.txt", "the user's own readme\n");
    WriteFile(user / "settings.ini", "the user's settings\n");
    WriteFile(m_ws.Out() / "data.txt", "the user's data\n");
    Write(FirstVolume(), Payload("genuine", {FileEntry("docs/readme.txt", "packed readme\n"),
                                              FileEntry("docs/settings.ini", "packed settings\n"),
                                              FileEntry("data.txt", "packed data\n")}));
    m_ws.Seal();
    Started started = T().Start(Request({}, {{"SFX_SETUP_SLEEP_MS", "3000"}}));
    fs::path work;
    ASSERT_TRUE(Eventually([&] {
        work = FindWorkingFolder(m_ws.Tmp());
        return !work.empty() && fs::exists(work / "docs" / "settings.ini") && fs::exists(work / "data.txt");
    })) << "no working folder";
    // What the setup program might do: move the folder into place and
    // leave a link, link a file to the user's own.
    fs::rename(work / "docs", work / "docs.moved");
    fs::create_directory_symlink(user, work / "docs");
    fs::remove(work / "data.txt");
    fs::create_symlink(m_ws.Out() / "data.txt", work / "data.txt");
    RunResult result = T().Wait(started);

    ExpectNoBox(result);
    EXPECT_EQ(ReadFile(user / "readme.txt"), "the user's own readme\n");
    EXPECT_EQ(ReadFile(user / "settings.ini"), "the user's settings\n");
    EXPECT_EQ(ReadFile(m_ws.Out() / "data.txt"), "the user's data\n");
    // Natively a link goes as a link. Wine shows a Unix link as what it
    // leads to, so there it stays, and nothing behind it is touched.
    if (T().Kind() == TargetKind::Native) {
        EXPECT_FALSE(fs::is_symlink(work / "data.txt")) << "a link in place of a file goes as a link";
        EXPECT_FALSE(fs::is_symlink(work / "docs")) << "a link in place of a folder goes as a link";
    }
    // What the setup program moved is its own now.
    std::error_code error;
    fs::remove_all(work, error);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, LinkCleanupTest, ::testing::ValuesIn(Targets()), TargetNamer());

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

// The setup program inherits no open file of the stub's: not the first
// volume, not the joined archive.
class InheritTest : public TrustCase, public ::testing::Test {
protected:
    void SetUp() override { UseTarget(TargetKind::Native); }
};

TEST_F(InheritTest, TheSetupProgramInheritsNoFileOfTheStubs)
{
    const std::string script = "#!/bin/sh\n"
                               "for fd in /proc/$$/fd/*; do readlink \"$fd\"; done >\"$SFX_SETUP_REPORT\"\n";
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(FileEntry("setup", script, 0100755));
    Write(FirstVolume(), entries);
    m_ws.Seal();

    RunResult result = T().Run(Request());

    ExpectNoBox(result);
    std::string open = ReadFile(ReportPath());
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(open.find(".zip"), std::string::npos) << open;
    EXPECT_EQ(open.find(FirstVolume().string()), std::string::npos) << open;
    ExpectNothingLeft();
}

} // namespace
} // namespace e2e
