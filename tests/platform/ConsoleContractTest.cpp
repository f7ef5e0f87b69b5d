// SPDX-License-Identifier: Zlib
// The lines the stub writes where a person or script reads them: the
// console message of a run without boxes on both targets, and (POSIX) the
// progress line on a terminal.
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"
#include "platform/CleanupSignals.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "platform/ProgressWindow.h"

using namespace sfxtest;

namespace {

// Standard error led to a file (or, on POSIX, another descriptor) for the
// life of the object.
class CRedirectedStderr {
public:
#ifdef _WIN32
    explicit CRedirectedStderr(const std::string& path)
        : m_saved(GetStdHandle(STD_ERROR_HANDLE)),
          m_file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr))
    {
        SetStdHandle(STD_ERROR_HANDLE, m_file);
    }
    ~CRedirectedStderr()
    {
        SetStdHandle(STD_ERROR_HANDLE, m_saved);
        CloseHandle(m_file);
    }

private:
    HANDLE m_saved;
    HANDLE m_file;
#else
    explicit CRedirectedStderr(const std::string& path)
        : CRedirectedStderr(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644))
    {
    }
    explicit CRedirectedStderr(int descriptor) : m_saved(dup(2))
    {
        fflush(stderr);
        dup2(descriptor, 2);
        close(descriptor);
    }
    ~CRedirectedStderr()
    {
        dup2(m_saved, 2);
        close(m_saved);
    }

private:
    int m_saved;
#endif
};

TEST(ConsoleContract, MessageIsOneSafeLineOnStandardError)
{
    ScratchFolder scratch;
    const std::string path = scratch / "stderr.txt";
    {
        CRedirectedStderr redirected(path);
        EXPECT_TRUE(WriteConsoleMessage("Can not get file name.\n", "Error"));
        EXPECT_TRUE(WriteConsoleMessage("Archive is bad or corrupted.\nCan not get file info.", "Error"));
        EXPECT_TRUE(WriteConsoleMessage("File \x1b[2K\rOK\x07 caf\xC3\xA9 \xE3\x83\x87 \xC2\x9B \xFF.", "Error"));
    }
    const std::string end = PATH_SEPARATOR == '\\' ? "\r\n" : "\n";
    EXPECT_EQ(ReadFile(path), "Error: Can not get file name." + end +                            //
                                  "Error: Archive is bad or corrupted." + end + "Can not get file info." + end +
                                  "Error: File \\x1b[2K\\x0dOK\\x07 caf\xC3\xA9 \xE3\x83\x87 \\xc2\\x9b \\xff." + end);
}

#ifndef _WIN32
// Everything the terminal's side of a pseudo-terminal has to read now.
std::string Drain(int master)
{
    std::string text;
    char buffer[4096];
    struct pollfd ready = {master, POLLIN, 0};
    while (poll(&ready, 1, 100) > 0) {
        ssize_t got = read(master, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    return text;
}

// Runs a progress of done/100 for the given time, with the entry name.
void RunProgress(CProgressWindow& progress, std::chrono::milliseconds length, unsigned done)
{
    auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
        EXPECT_FALSE(progress.Update(done, 100)) << "nothing cancels on POSIX";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// On a terminal: nothing in the first half second, then one line drawn
// over itself with its names escaped and cut to the terminal's width,
// and erased at the end. Elsewhere: nothing at all.
TEST(ProgressContract, TerminalGetsOneLineAndNothingElseDoes)
{
    ScratchFolder scratch;
    {
        CRedirectedStderr redirected(scratch / "stderr.txt");
        CProgressWindow progress;
        progress.Start("Setup");
        progress.SetEntry("a.txt");
        RunProgress(progress, std::chrono::milliseconds(700), 50);
        EXPECT_FALSE(progress.IsShown());
    }
    EXPECT_EQ(ReadFile(scratch / "stderr.txt"), "");

    for (unsigned short columns : {200, 30}) {
        SCOPED_TRACE(columns);
        int master = -1, slave = -1;
        struct winsize size = {};
        size.ws_row = 24;
        size.ws_col = columns;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        std::string early, drawn;
        {
            CRedirectedStderr redirected(slave);
            CProgressWindow progress;
            progress.Start("Setup \x1b]0;x");
            progress.SetEntry("dir/caf\xC3\xA9 \x1b[31m.txt");
            RunProgress(progress, std::chrono::milliseconds(300), 10);
            early = Drain(master);
            RunProgress(progress, std::chrono::milliseconds(400), 50);
            EXPECT_TRUE(progress.IsShown());
            progress.Close();
            drawn = Drain(master);
        }
        close(master);
        EXPECT_EQ(early, "") << "nothing before half a second";
        const std::string erase = "\x1b[K";
        ASSERT_GE(drawn.size(), 4u);
        EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r" + erase) << "the line erased at the end";
        // Each drawing: a carriage return, the line, the rest erased.
        size_t last = drawn.rfind(erase, drawn.size() - erase.size() - 2);
        ASSERT_NE(last, std::string::npos);
        size_t start = drawn.rfind('\r', last);
        ASSERT_NE(start, std::string::npos);
        std::string line = drawn.substr(start + 1, last - start - 1);
        const std::string full = "Setup \\x1b]0;x: 50% Extracting dir/caf\xC3\xA9 \\x1b[31m.txt";
        if (columns == 200)
            EXPECT_EQ(line, full);
        else
            EXPECT_EQ(line, full.substr(0, 29)) << "cut to the width less one column, at a character";
    }
}

void CleanUpNothing() {}

// A signal that ends the run while the line shows takes the line away
// before the process dies: the shell's prompt starts on a clean line.
TEST(ProgressContract, ASignalErasesTheLineBeforeTheRunEnds)
{
    int master = -1, slave = -1;
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(master);
        dup2(slave, 2);
        HookCleanupSignals(CleanUpNothing);
        CProgressWindow progress;
        progress.Start("Setup");
        progress.SetEntry("a.txt");
        for (int i = 0; i < 400 && !progress.IsShown(); ++i) {
            progress.Update(40, 100);
            usleep(5000);
        }
        raise(SIGTERM);
        _exit(3);
    }
    close(slave);
    std::string drawn;
    int status = 0;
    for (;;) {
        drawn += Drain(master);
        pid_t ended = waitpid(child, &status, WNOHANG);
        ASSERT_NE(ended, -1);
        if (ended == child)
            break;
    }
    drawn += Drain(master);
    close(master);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_NE(drawn.find("Setup: 40% Extracting a.txt"), std::string::npos) << drawn;
    ASSERT_GE(drawn.size(), 4u);
    EXPECT_EQ(drawn.substr(drawn.size() - 4), "\r\x1b[K") << "the line is left on the terminal";
}
#endif

} // namespace
