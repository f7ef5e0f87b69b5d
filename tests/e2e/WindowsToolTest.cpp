// SPDX-License-Identifier: Zlib
// mkpackage.exe under Wine: from a folder with non-ASCII names it writes,
// byte for byte, the package that the POSIX mkpackage writes from it; the
// package installs; its --verify accepts the package and refuses a damaged
// volume; a console control event in the middle of a run leaves no
// temporary file.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "StubCase.h"
#include "harness/ChildProcess.h"
#include "harness/TestFiles.h"

namespace e2e {
namespace {

using sfxtest::ChildProcess;
using sfxtest::ChildResult;

class WindowsToolTest : public StubCase, public ::testing::Test {
protected:
    void SetUp() override
    {
        UseTarget(TargetKind::Windows);
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!fs::is_regular_file(SFX_E2E_WINDOWS_MKPACKAGE))
            GTEST_SKIP() << "missing " << SFX_E2E_WINDOWS_MKPACKAGE << " (build and install the win32 preset first)";
    }

    // mkpackage.exe under Wine, in the end-to-end tests' prefix.
    void StartWindowsTool(ChildProcess& child, const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv{SFX_E2E_WINE_RUN, SFX_E2E_WINDOWS_MKPACKAGE};
        argv.insert(argv.end(), args.begin(), args.end());
        sfxtest::RunOptions options;
        options.environment["WINEPREFIX"] = SFX_E2E_WINEPREFIX;
        // Wine reads the arguments in the locale's encoding.
        options.environment["LC_ALL"] = "C.UTF-8";
        options.logFolder = m_ws.Out().string();
        options.timeoutSeconds = 120;
        ASSERT_TRUE(child.Start(argv, options)) << "cannot start " << argv[0];
    }
    // Its lines, which end with CR LF on Windows, with LF alone.
    ChildResult WindowsTool(const std::vector<std::string>& args) const
    {
        ChildProcess child;
        StartWindowsTool(child, args);
        ChildResult run = child.Wait();
        for (std::string* text : {&run.out, &run.err})
            for (size_t at = text->find("\r\n"); at != std::string::npos; at = text->find("\r\n", at))
                text->erase(at, 1);
        return run;
    }

    ChildResult PosixTool(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv{SFX_E2E_NATIVE_MKPACKAGE};
        argv.insert(argv.end(), args.begin(), args.end());
        sfxtest::RunOptions options;
        options.logFolder = m_ws.Out().string();
        return sfxtest::RunProgram(argv, options);
    }

    // The source folder of entries (folders end with '/'), outside the
    // workspace's sealed trees, with the modes that Windows reports; its
    // own name is beyond ASCII too.
    fs::path WriteSource(const std::vector<pack::ZipEntry>& entries) const
    {
        fs::path source = m_ws.Out() / "Quelle für été";
        for (const pack::ZipEntry& entry : entries) {
            if (entry.name.back() == '/')
                fs::create_directories(source / entry.name);
            else
                WriteFile(source / entry.name, entry.data, entry.name == T().SetupName() ? 0755 : 0644);
        }
        return source;
    }

    std::vector<pack::ZipEntry> NonAsciiPayload() const
    {
        std::vector<pack::ZipEntry> entries = SamplePayload();
        entries.push_back(ProgramEntry(T().SetupName()));
        entries.push_back(FileEntry("Données/été.txt", "Grüße aus dem Süden.\n"));
        entries.push_back(FileEntry("Données/日本語の名前.bin", NoiseBytes(150000, 11)));
        entries.push_back(FileEntry("Ελληνικά.txt", "καλημέρα\n"));
        return entries;
    }
};

std::vector<fs::path> PackageFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(folder))
        files.push_back(item.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A volume size that leaves 20 KiB of archive in the first volume,
// whatever the stub's size.
std::string VolumeSize(const fs::path& stub)
{
    return std::to_string(fs::file_size(stub) / 1024 + 20) + "K";
}

TEST_F(WindowsToolTest, WritesWhatThePosixToolWritesAndTheResultInstalls)
{
    std::vector<pack::ZipEntry> entries = NonAsciiPayload();
    fs::path source = WriteSource(entries);
    std::vector<std::string> options{"--setup", T().SetupName(), "--volume-size", VolumeSize(T().Stub()), "--mtime", "1700000000"};

    fs::path posixFolder = m_ws.Out() / "posix";
    fs::create_directories(posixFolder);
    std::vector<std::string> posixArgs = options;
    posixArgs.insert(posixArgs.end(), {"--stub", T().Stub().string(), "-qo", (posixFolder / "install.exe").string(),
                                       source.string()});
    ChildResult posix = PosixTool(posixArgs);
    ASSERT_EQ(posix.code, 0) << posix.err;

    // The Windows tool takes the stub installed beside it, and says so.
    std::vector<std::string> windowsArgs = options;
    windowsArgs.insert(windowsArgs.end(), {"-vo" + T().HostPath(FirstVolume()), T().HostPath(source)});
    ChildResult windows = WindowsTool(windowsArgs);
    ASSERT_EQ(windows.code, 0) << windows.err;
    EXPECT_NE(windows.out.find("sfxstub.exe ("), std::string::npos) << windows.out;
    EXPECT_EQ(windows.out.find('\r'), std::string::npos) << "progress on a file";

    std::vector<fs::path> made = PackageFiles(m_ws.Pkg());
    ASSERT_EQ(made.size(), 3u) << "the first volume and two more";
    std::vector<fs::path> expected = PackageFiles(posixFolder);
    ASSERT_EQ(expected.size(), made.size());
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].filename(), expected[i].filename());
        EXPECT_TRUE(ReadFile(made[i]) == ReadFile(expected[i])) << made[i] << " differs from the POSIX tool's";
    }

    // The sample setup program reads its folder in the system's code page,
    // which cannot show every name here: its report is checked for the
    // names that are ASCII.
    m_ws.Seal();
    RunResult result = T().Run(Request());
    ExpectNoBox(result);
    SetupReport report = ReadSetupReport(ReportPath());
    auto plain = [](const std::string& name) {
        return std::all_of(name.begin(), name.end(), [](char c) { return c > 0 && c != '?'; });
    };
    for (auto it = report.files.begin(); it != report.files.end();)
        it = plain(it->first) ? std::next(it) : report.files.erase(it);
    std::vector<pack::ZipEntry> plainEntries;
    for (const pack::ZipEntry& entry : entries)
        if (plain(entry.name))
            plainEntries.push_back(entry);
    EXPECT_LT(plainEntries.size(), entries.size());
    ExpectInstalled(report, plainEntries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

// libdeflate compiled for mkpackage.exe writes what Debian's writes for the
// POSIX tool: the same package at the stronger levels, pieces joined alike.
TEST_F(WindowsToolTest, StrongerLevelsWriteWhatThePosixToolWrites)
{
    std::vector<pack::ZipEntry> entries{ProgramEntry(T().SetupName()),
                                        FileEntry("docs/long.txt", sfxtest::TextBytes((4u << 20) + 300000)),
                                        FileEntry("docs/short.txt", sfxtest::TextBytes(70000))};
    fs::path source = WriteSource(entries);
    for (const char* level : {"10", "12"}) {
        SCOPED_TRACE(std::string("level ") + level);
        fs::path posix = m_ws.Out() / ("posix" + std::string(level) + ".exe");
        ChildResult made = PosixTool({"-q", "--level", level, "--stub", T().Stub().string(), "--setup",
                                      T().SetupName(), "-o", posix.string(), source.string()});
        ASSERT_EQ(made.code, 0) << made.err;
        fs::path windows = m_ws.Out() / ("windows" + std::string(level) + ".exe");
        ChildResult windowsMade =
            WindowsTool({"-q", "--level", level, "--setup", T().SetupName(), "-o", T().HostPath(windows),
                         T().HostPath(source)});
        ASSERT_EQ(windowsMade.code, 0) << windowsMade.err;
        EXPECT_TRUE(ReadFile(windows) == ReadFile(posix)) << "mkpackage.exe wrote other bytes";
    }
}

TEST_F(WindowsToolTest, VerifyAcceptsThePackageAndRefusesADamagedVolume)
{
    fs::path source = WriteSource(NonAsciiPayload());
    // The folder named with a separator at its end, as shells complete it;
    // a package name beyond ASCII.
    fs::path first = m_ws.Pkg() / "Installé.exe";
    ChildResult made = WindowsTool({"-q", "--setup", T().SetupName(), "--volume-size=" + VolumeSize(T().Stub()), "-o",
                                    T().HostPath(first), T().HostPath(source) + "\\"});
    ASSERT_EQ(made.code, 0) << made.err;

    ChildResult usage = WindowsTool({"-qx", T().HostPath(FirstVolume())});
    EXPECT_EQ(usage.code, 2);
    EXPECT_EQ(usage.err, "mkpackage: unknown option -x\nTry 'mkpackage --help' for more information.\n");

    ChildResult listed = WindowsTool({"--verify", "--list", T().HostPath(first)});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("Données/日本語の名前.bin\t150000\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(": OK, "), std::string::npos) << listed.out;

    fs::path volume = VolumeName(first, "z", 1);
    std::string bytes = ReadFile(volume);
    bytes[bytes.size() / 2] ^= 0x55;
    WriteFile(volume, bytes);
    ChildResult damaged = WindowsTool({"--verify", T().HostPath(first)});
    EXPECT_EQ(damaged.code, 1) << damaged.out;
    EXPECT_EQ(damaged.err.compare(0, 11, "mkpackage: "), 0) << damaged.err;
    EXPECT_NE(damaged.err.find("is bad or corrupted"), std::string::npos) << damaged.err;
}

// Wine turns SIGINT into the console's Ctrl-C event for the process.
TEST_F(WindowsToolTest, ConsoleControlEventLeavesNoTemporaryFile)
{
    std::vector<pack::ZipEntry> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back(FileEntry("noise" + std::to_string(i) + ".bin", NoiseBytes(1 << 20, uint32_t(i))));
    fs::path source = WriteSource(entries);
    m_ws.Seal();

    ChildProcess run;
    StartWindowsTool(run, {"--level", "9", "-o", T().HostPath(FirstVolume()), T().HostPath(source)});
    // Once the run has its temporary folder beside the output.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool started = false;
    while (!started && std::chrono::steady_clock::now() < deadline) {
        for (const auto& item : fs::directory_iterator(m_ws.Pkg()))
            started = started || item.path().filename().string().find(".mkpackage-") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(started) << "no temporary folder appeared";
    ASSERT_TRUE(run.Signal(SIGINT));
    ChildResult ended = run.Wait();
    EXPECT_NE(ended.code, 0);
    EXPECT_NE(ended.err.find("mkpackage: interrupted"), std::string::npos) << ended.err;
    ExpectNothingLeft();
}

} // namespace
} // namespace e2e
