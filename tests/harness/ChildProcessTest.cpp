// SPDX-License-Identifier: Zlib
// The child-process runner on both targets (under Wine against the real
// CreateProcessA): arguments arrive as given, the environment and the
// working folder are the child's own, stdout and stderr are captured apart,
// and the child's end is reported as it was.
#include <gtest/gtest.h>

#include <string>

#include "harness/ChildProcess.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

using namespace sfxtest;

// Path of the program that the tests start, spelled for the running target by BuildPath. Its first
// argument picks what it does: the tests expect "7" to end it with code 7 and "sleep" to keep it
// running until it is killed.
std::string Echo()
{
    return BuildPath(SFX_CHILD_ECHO);
}

TEST(ChildProcess, GivesTheChildItsArgumentsEnvironmentAndFolder)
{
    ScratchFolder scratch;
    std::string folder = scratch.Make("cwd");
    // Set in the test's own environment first, so that the nullopt below has an inherited value to
    // remove. Without it, "unset" would prove nothing.
    SetEnvironment("SFX_CHILD_GONE", "inherited");
    RunOptions options;
    options.environment["SFX_CHILD_SET"] = "a value with spaces";
    options.environment["SFX_CHILD_GONE"] = std::nullopt;
    options.workingFolder = folder;
    options.logFolder = scratch.Path();
    // Each of these can break when arguments are joined into the single command line that
    // CreateProcessA takes: spaces, an empty argument, an inner quote, and backslashes right
    // before a closing quote.
    const std::vector<std::string> arguments{"plain", "two words", "", "quote \" inside", "back\\slash\\",
                                             "trailing backslash and space \\", "tab\there"};
    std::vector<std::string> argv{Echo(), "7"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildResult result = RunProgram(argv, options);

    ASSERT_TRUE(result.started);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.signal, 0);
    // The leading "7" is not among the expected lines: only the arguments after it are echoed.
    std::string expected;
    for (const std::string& argument : arguments)
        expected += "arg <" + argument + ">\n";
    expected += "env SFX_CHILD_SET <a value with spaces>\nenv SFX_CHILD_GONE unset\n";
    std::string out = result.out, err = result.err;
#ifdef _WIN32
    // The runtime library writes text mode: "\r\n".
    for (std::string* text : {&out, &err})
        for (size_t at; (at = text->find("\r\n")) != std::string::npos;)
            text->erase(at, 1);
#endif
    EXPECT_EQ(out, expected);
    EXPECT_EQ(err, "stderr\n");
    // The path is checked from outside the child, so a file made in any other folder fails the
    // test.
    EXPECT_TRUE(PathExists(folder + kNativeSeparator + "here")) << "the child did not run in its folder";
    // keepLogs is false and the logs went to this same folder, so only "cwd" may remain in it.
    EXPECT_EQ(ListNames(scratch.Path()), std::vector<std::string>{"cwd"}) << "the log files were left";

    // Dropped by prefix; without a log folder the child shares our streams.
    RunOptions dropping;
    dropping.droppedPrefixes = {"SFX_CHILD_"};
    dropping.workingFolder = folder;
    EXPECT_EQ(RunProgram({Echo(), "0"}, dropping).code, 0);
    // These options still set SFX_CHILD_SET, whose name also begins with the dropped prefix.
    // Finding it in the output shows that prefixes remove inherited entries only, not the ones the
    // options add.
    options.droppedPrefixes = {"SFX_CHILD_"};
    ChildResult dropped = RunProgram({Echo(), "0"}, options);
    EXPECT_NE(dropped.out.find("env SFX_CHILD_SET <a value with spaces>"), std::string::npos) << dropped.out;
    EXPECT_NE(dropped.out.find("env SFX_CHILD_GONE unset"), std::string::npos) << dropped.out;
}

TEST(ChildProcess, ReportsAProgramThatCannotStart)
{
    ScratchFolder scratch;
    ChildResult result = RunProgram({scratch / "no-such-program"});
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.exited);
}

TEST(ChildProcess, EndsAChildThatTakesTooLong)
{
    ScratchFolder scratch;
    RunOptions options;
    options.timeoutSeconds = 1;
    options.logFolder = scratch.Path();
    ChildResult result = RunProgram({Echo(), "sleep"}, options);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    // A killed child did not exit by itself, so timedOut and exited must not both be true.
    EXPECT_FALSE(result.exited);
}

#ifndef _WIN32
TEST(ChildProcess, ReportsTheSignalThatEndedTheChild)
{
    ChildProcess child;
    // Without a time limit, Wait below returns only because the signal ends the child.
    ASSERT_TRUE(child.Start({Echo(), "sleep"}));
    EXPECT_TRUE(child.Running());
    ASSERT_TRUE(child.Signal(SIGTERM));
    ChildResult result = child.Wait();
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGTERM);
    // Asked again after Wait has reaped the child: the answer must come from the stored state, as
    // the pid is no longer the child's.
    EXPECT_FALSE(child.Running());
}
#endif

} // namespace
