// SPDX-License-Identifier: Zlib
// POSIX only: signals to the native stub while it waits for its setup
// program. SIGTERM, SIGHUP and SIGINT are passed on to the setup program's
// process group, and the stub, once the program and what it started have
// ended, removes what the run made and ends by the same signal; a second
// SIGTERM ends the wait at once. SIGQUIT, sent to the stub alone, is
// ignored, as system() does, and the stub cleans up once the setup program
// has ended. SIGPIPE (stderr a pipe nobody reads) and SIGXFSZ (ulimit -f)
// are ordinary write errors: the run fails and cleans up.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "StubCase.h"

namespace e2e {
namespace {

// The first child process of parent, from /proc; -1 when it has none.
pid_t FindChild(pid_t parent)
{
    DIR* proc = opendir("/proc");
    if (!proc)
        return -1;
    pid_t found = -1;
    while (struct dirent* item = readdir(proc)) {
        pid_t pid = pid_t(atoi(item->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(item->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...: comm may hold spaces and parentheses.
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state;
        int ppid;
        if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

bool IsAlive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    size_t close = line.rfind(')');
    size_t state = close == std::string::npos ? close : line.find_first_not_of(' ', close + 1);
    return state != std::string::npos && line[state] != 'Z';
}

// The process's command name (the program file's name once it has exec'd).
std::string CommandName(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Whether the process ignores signalNumber now.
bool Ignores(pid_t pid, int signalNumber)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 7, "SigIgn:") == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signalNumber - 1)) & 1;
    return false;
}

struct SignalRow {
    const char* label;
    int signal;
    bool passed; // passed on to the setup program; the stub then ends by it
};

const SignalRow kSignalRows[] = {
    {"SIGTERM", SIGTERM, true},
    {"SIGHUP", SIGHUP, true},
    {"SIGINT", SIGINT, true},
    {"SIGQUIT", SIGQUIT, false},
};

// Polls until done() or about ten seconds have passed.
template <typename Done>
bool Eventually(Done done)
{
    for (int i = 0; i < 5000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

class SignalTest : public StubCase, public ::testing::TestWithParam<SignalRow> {
protected:
    void SetUp() override { UseTarget(TargetKind::Native); }
};

TEST_P(SignalTest, WhileTheSetupProgramRuns)
{
    std::vector<pack::ZipEntry> entries = WriteSamplePackage("setup");
    m_ws.Seal();

    int sleepMs = GetParam().passed ? 20000 : 1500;
    Started started = T().Start(Request({}, {{"SFX_SETUP_SLEEP_MS", std::to_string(sleepMs)}}));
    // The setup program runs once the child has become it; the stub waits
    // for it once it ignores SIGQUIT.
    pid_t setup = -1;
    bool waiting = Eventually([&] {
        if (setup < 0 || CommandName(setup) != "setup")
            setup = FindChild(started.pid);
        return setup > 0 && CommandName(setup) == "setup" && Ignores(started.pid, SIGQUIT);
    });
    ASSERT_TRUE(waiting) << "the stub did not come to wait for its setup program (child " << setup << ")";
    EXPECT_FALSE(sfxtest::SnapshotTree(m_ws.Tmp()).empty()) << "the run's files exist while the setup program runs";

    ASSERT_EQ(kill(started.pid, GetParam().signal), 0);
    RunResult result = T().Wait(started);

    if (GetParam().passed) {
        // The sample setup program does not handle the signal: it ends by
        // it, long before its sleep is over, and the stub after it.
        EXPECT_EQ(result.signal, GetParam().signal) << result.Describe();
        EXPECT_FALSE(result.timedOut);
        EXPECT_FALSE(IsAlive(setup)) << "the signal did not reach the setup program";
        EXPECT_FALSE(ReadSetupReport(ReportPath()).exists);
        ExpectNothingLeft();
    } else {
        ExpectNoBox(result);
        SetupReport report = ReadSetupReport(ReportPath());
        ExpectInstalled(report, entries, "setup", "", m_ws.Tmp());
        ExpectNothingLeft();
    }
}

// A setup program that handles SIGTERM and SIGHUP: it writes "term" to
// $SFX_SETUP_REPORT.signals and ends half a second later, or, with
// SFX_TRAP_STAY=1, goes on running.
const char kTrappingSetup[] =
    "#!/bin/sh\n"
    "log=\"$SFX_SETUP_REPORT.signals\"\n"
    "trap 'echo term >>\"$log\"; if [ \"$SFX_TRAP_STAY\" != 1 ]; then sleep 0.5; echo done >>\"$log\"; "
    "kill -KILL $pid 2>/dev/null; exit 0; fi' TERM HUP\n"
    // Its own child keeps on too: the stub passes signals to the whole
    // process group of its setup program.
    "(trap '' TERM HUP; exec sleep 30) & pid=$!\n"
    "echo started >>\"$log\"\n"
    "while kill -0 $pid 2>/dev/null; do wait $pid; done\n";

class SignalPassTest : public NativeTest {
protected:
    // Starts the stub on a package whose setup program is kTrappingSetup;
    // returns once the stub waits for it.
    Started StartTrapping(bool stay, pid_t& setup)
    {
        std::vector<pack::ZipEntry> entries = SamplePayload();
        entries.push_back(FileEntry("setup", kTrappingSetup, 0100755));
        pack::PackageOptions options;
        options.setupName = "setup";
        WritePackage(FirstVolume(), entries, options);
        m_ws.Seal();
        Started started = T().Start(Request({}, {{"SFX_TRAP_STAY", stay ? "1" : "0"}}));
        setup = -1;
        bool waiting = Eventually([&] {
            if (setup < 0)
                setup = FindChild(started.pid);
            return setup > 0 && Log() == "started\n" && Ignores(started.pid, SIGQUIT);
        });
        EXPECT_TRUE(waiting) << "the stub did not come to wait for its setup program; log: " << Log();
        return started;
    }

    std::string Log() const
    {
        std::ifstream in(ReportPath().string() + ".signals");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(SignalPassTest, TheStubWaitsForTheSetupProgramToEndThenEndsByTheSignal)
{
    pid_t setup = -1;
    Started started = StartTrapping(false, setup);
    ASSERT_GT(setup, 0);
    ASSERT_EQ(kill(started.pid, SIGTERM), 0);
    RunResult result = T().Wait(started);
    EXPECT_EQ(result.signal, SIGTERM) << result.Describe();
    // The setup program saw the signal and finished what it did before the
    // stub ended.
    EXPECT_EQ(Log(), "started\nterm\ndone\n");
    EXPECT_FALSE(IsAlive(setup));
    ExpectNothingLeft();
}

// Another signal passed on before (the parameter: SIGHUP first) does not
// count as the first SIGTERM.
class SecondSigtermTest : public SignalPassTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SecondSigtermTest, EndsTheWaitAtOnce)
{
    const bool hangUpFirst = GetParam();
    pid_t setup = -1;
    Started started = StartTrapping(true, setup);
    ASSERT_GT(setup, 0);
    std::string expected = "started\n";
    for (int signalNumber : hangUpFirst ? std::vector<int>{SIGHUP, SIGTERM} : std::vector<int>{SIGTERM}) {
        ASSERT_EQ(kill(started.pid, signalNumber), 0);
        expected += "term\n";
        ASSERT_TRUE(Eventually([&] { return Log() == expected; })) << Log();
        EXPECT_TRUE(IsAlive(started.pid)) << "the stub must wait for its setup program";
    }
    ASSERT_EQ(kill(started.pid, SIGTERM), 0);
    RunResult result = T().Wait(started);
    EXPECT_EQ(result.signal, SIGTERM) << result.Describe();
    EXPECT_TRUE(IsAlive(setup)) << "the setup program goes on: it handles SIGTERM itself";
    ExpectNothingLeft();
    // Ours to end, with its sleep.
    pid_t sleeper = FindChild(setup);
    kill(setup, SIGKILL);
    if (sleeper > 0)
        kill(sleeper, SIGKILL);
    Eventually([&] { return !IsAlive(setup); });
}

// A wrapper script as the setup program: the shell dies of SIGTERM at
// once, but the installer it started (in its process group) handles the
// signal and finishes its work; the stub waits for it before removing the
// files it works on.
const char kWrapperSetup[] =
    "#!/bin/sh\n"
    "./worker.sh\n";
const char kWorker[] =
    "#!/bin/sh\n"
    "log=\"$SFX_SETUP_REPORT.signals\"\n"
    "trap 'sleep 0.5; if [ -f docs/guide.txt ]; then echo files-there >>\"$log\"; fi; "
    "echo done >>\"$log\"; kill -KILL $pid 2>/dev/null; exit 0' TERM\n"
    "(trap '' TERM; exec sleep 30) & pid=$!\n"
    "echo started >>\"$log\"\n"
    "while kill -0 $pid 2>/dev/null; do wait $pid; done\n";

TEST_F(SignalPassTest, AnInstallerBehindAWrapperScriptFinishesWithItsFiles)
{
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(FileEntry("setup", kWrapperSetup, 0100755));
    entries.push_back(FileEntry("worker.sh", kWorker, 0100755));
    pack::PackageOptions options;
    options.setupName = "setup";
    WritePackage(FirstVolume(), entries, options);
    m_ws.Seal();
    Started started = T().Start(Request());
    ASSERT_TRUE(Eventually([&] { return Log() == "started\n" && Ignores(started.pid, SIGQUIT); })) << Log();

    ASSERT_EQ(kill(started.pid, SIGTERM), 0);
    RunResult result = T().Wait(started);

    EXPECT_EQ(result.signal, SIGTERM) << result.Describe();
    EXPECT_EQ(Log(), "started\nfiles-there\ndone\n") << "the installer ran on without its files";
    ExpectNothingLeft();
}

// The stub started through a program that sets up its stderr or its limits
// first (argv: that program's own arguments, then the first volume).
RunResult RunThrough(RunRequest request, const std::vector<std::string>& argv)
{
    request.args = std::vector<std::string>(argv.begin() + 1, argv.end());
    request.args.push_back(request.program.string());
    request.program = argv[0];
    return Target(TargetKind::Native).Run(request);
}

class WriteSignalTest : public NativeTest {
protected:
    RunRequest Prepared(const std::vector<pack::ZipEntry>& extra)
    {
        std::vector<pack::ZipEntry> entries = SamplePayload();
        entries.insert(entries.end(), extra.begin(), extra.end());
        entries.push_back(ProgramEntry("setup"));
        pack::PackageOptions options;
        options.setupName = "setup";
        WritePackage(FirstVolume(), entries, options);
        m_ws.Seal();
        return Request();
    }
};

// The box's line goes to a pipe whose reader is gone (the signal's action
// reset to the default first, as a shell leaves it): the write fails, and
// the stub cleans up and ends with 1.
TEST_F(WriteSignalTest, StderrAPipeNobodyReads)
{
    RunRequest request = Prepared({FileEntry("../evil.txt", "never written\n")});
    const std::string closedStderr =
        "import os, signal, sys\n"
        "signal.signal(signal.SIGPIPE, signal.SIG_DFL)\n"
        "r, w = os.pipe()\n"
        "os.close(r)\n"
        "os.dup2(w, 2)\n"
        "os.execv(sys.argv[1], sys.argv[1:])\n";
    RunResult result = RunThrough(request, {"python3", "-c", closedStderr});
    EXPECT_EQ(result.signal, 0) << result.Describe();
    EXPECT_EQ(result.exitCode, 1) << result.Describe();
    EXPECT_FALSE(fs::exists(ReportPath())) << "the setup program ran";
    ExpectNothingLeft();
}

struct FileSizeRow {
    const char* label;
    pack::ZipEntry (*entry)();
    bool joining; // the joined archive passes the limit, else the entry's file
};

const FileSizeRow kFileSizeRows[] = {
    {"while_joining", [] { return FileEntry("big/noise.bin", NoiseBytes(400 * 1024)); }, true},
    // 2 MB of zeros, deflated to a few KB.
    {"while_extracting", [] { return FileEntry("big/zeros.bin", std::string(2 << 20, '\0')); }, false},
};

class FileSizeTest : public WriteSignalTest, public ::testing::WithParamInterface<FileSizeRow> {};

// ulimit -f (256 KB): a write past the limit fails (EFBIG) instead of
// killing the stub, and says so, not that the disk is full; nothing left.
TEST_P(FileSizeTest, AFileSizeLimitIsAWriteError)
{
    RunRequest request = Prepared({GetParam().entry()});
    RunResult result = RunThrough(request, {"/bin/sh", "-c", "ulimit -f 512 && exec \"$0\""});
    EXPECT_EQ(result.signal, 0) << result.Describe();
    ExpectBox(result, GetParam().joining ? Quote("Can not write to temporary file.")
                                         : Quote("Can not write to ") + InWork(m_ws.Tmp(), "big/zeros.bin") + Quote("."));
    EXPECT_FALSE(fs::exists(ReportPath())) << "the setup program ran";
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, FileSizeTest, ::testing::ValuesIn(kFileSizeRows),
                         [](const ::testing::TestParamInfo<FileSizeRow>& info) {
                             return std::string("Native_") + info.param.label;
                         });

INSTANTIATE_TEST_SUITE_P(E2e, SecondSigtermTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "Native_after_SIGHUP" : "Native");
});

INSTANTIATE_TEST_SUITE_P(E2e, SignalTest, ::testing::ValuesIn(kSignalRows),
                         [](const ::testing::TestParamInfo<SignalRow>& info) {
                             return std::string("Native_") + info.param.label;
                         });

} // namespace
} // namespace e2e
