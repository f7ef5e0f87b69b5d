// POSIX only: signals to the native stub while it waits for its setup
// program. A request to end it (SIGTERM, SIGHUP) removes what the run made
// before the stub ends; the keyboard's signals (SIGINT, SIGQUIT), sent to
// the stub alone, are ignored, as system() does, and the stub cleans up
// once the setup program has ended.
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
    bool ends; // the stub ends at once, by the signal
};

const SignalRow kSignalRows[] = {
    {"SIGTERM", SIGTERM, true},
    {"SIGHUP", SIGHUP, true},
    {"SIGINT", SIGINT, false},
    {"SIGQUIT", SIGQUIT, false},
};

class SignalTest : public StubCase, public ::testing::TestWithParam<SignalRow> {
protected:
    void SetUp() override { UseTarget(TargetKind::Native); }
};

TEST_P(SignalTest, WhileTheSetupProgramRuns)
{
    std::vector<pack::ZipEntry> entries = WriteSamplePackage("setup");
    m_ws.Seal();

    int sleepMs = GetParam().ends ? 4000 : 1500;
    Started started = T().Start(Request({}, {{"SFX_SETUP_SLEEP_MS", std::to_string(sleepMs)}}));
    // The setup program runs once the child has become it; the stub waits
    // for it once it ignores the keyboard's signals.
    pid_t setup = -1;
    bool waiting = false;
    for (int i = 0; i < 5000 && !waiting; ++i) {
        if (setup < 0 || CommandName(setup) != "setup")
            setup = FindChild(started.pid);
        waiting = setup > 0 && CommandName(setup) == "setup" &&
                  (GetParam().ends || Ignores(started.pid, GetParam().signal));
        if (!waiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(waiting) << "the stub did not come to wait for its setup program (child " << setup << ")";
    EXPECT_FALSE(sfxtest::SnapshotTree(m_ws.Tmp()).empty()) << "the run's files exist while the setup program runs";

    ASSERT_EQ(kill(started.pid, GetParam().signal), 0);
    RunResult result = T().Wait(started);

    if (GetParam().ends) {
        EXPECT_EQ(result.signal, GetParam().signal) << result.Describe();
        EXPECT_TRUE(IsAlive(setup)) << "the setup program is not the stub's to stop";
        ExpectNothingLeft();
        // The setup program was ours to start: end it rather than leave it.
        kill(setup, SIGKILL);
        for (int i = 0; i < 500 && IsAlive(setup); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else {
        ExpectNoBox(result);
        SetupReport report = ReadSetupReport(ReportPath());
        ExpectInstalled(report, entries, "setup", "", m_ws.Tmp());
        ExpectNothingLeft();
    }
}

INSTANTIATE_TEST_SUITE_P(E2e, SignalTest, ::testing::ValuesIn(kSignalRows),
                         [](const ::testing::TestParamInfo<SignalRow>& info) {
                             return std::string("Native_") + info.param.label;
                         });

} // namespace
} // namespace e2e
