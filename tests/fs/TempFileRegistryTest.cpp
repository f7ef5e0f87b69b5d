// SPDX-License-Identifier: Zlib
// The registry of temporary files and folders: registration deletes
// nothing; the clean-up deletes the registered files and then removes the
// registered folders that are empty. In this process with a registry of the
// test's own, and at the exit of child processes with the process-wide one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#endif

#include "fs/File.h"
#include "fs/RegistryChildRun.h"
#include "fs/TempFileRegistry.h"
#include "platform/Platform.h"

using namespace sfxtest;

namespace {

// Registers the existing file at path as the stub registers a file it has
// just made: with its identity, where the clean-up needs it.
void AddMade(TempFileRegistry& registry, const std::string& path)
{
    registry.AddFile(CStr(path.c_str()));
    CFile file(OpenForReading(path.c_str()));
    CFileInfo info;
    if (file.IsOpen() && QueryFile(file.Get(), &info))
        registry.SetLastFileIdentity(info.m_identity);
}

TEST(TempFileRegistryTest, RegistrationDeletesNothingAndTheCleanUpTakesWhatItMade)
{
    ScratchFolder scratch;
    MakeFolder(scratch / "d");
    MakeFolder(scratch / "d/e");
    std::vector<std::string> files;
    for (int i = 0; i < 26; ++i) {
        files.push_back(scratch / ((i % 2 ? "d/e/f" : "d/f") + std::to_string(i)));
        WriteFile(files.back(), "x");
    }
    {
        TempFileRegistry registry;
        registry.AddDirectory(CStr((scratch / "d").c_str()));
        registry.AddDirectory(CStr((scratch / "d/e").c_str()));
        for (size_t i = 0; i < files.size(); ++i) {
            AddMade(registry, files[i]);
            EXPECT_EQ(registry.m_files.GetCount(), i + 1);
            for (const std::string& file : files)
                ASSERT_TRUE(PathExists(file)) << file << " after registration " << i + 1;
        }
        AddMade(registry, files[0]); // twice: the second delete fails quietly
        EXPECT_EQ(registry.m_files.GetCount(), 27u);
    }
    EXPECT_TRUE(ListTree(scratch.Path()).empty());
}

// Both forms of the clean-up: a signal's (in the order of registration,
// allocating nothing) and the one at exit (folder by folder).
class CleanUpFormTest : public ::testing::TestWithParam<bool> {};

TEST_P(CleanUpFormTest, AFolderHoldingAFileItDidNotRegisterStays)
{
    ScratchFolder scratch;
    MakeFolder(scratch / "d");
    MakeFolder(scratch / "d/keep");
    MakeFolder(scratch / "d/gone");
    WriteFile(scratch / "d/keep/ours", "x");
    WriteFile(scratch / "d/keep/theirs", "theirs");
    WriteFile(scratch / "d/gone/ours", "x");
    WriteFile(scratch / "d/gone/b", "x");
    WriteFile(scratch / "d/keep/b", "x");
    WriteFile(scratch / "theirs", "theirs");
    {
        TempFileRegistry registry;
        for (const char* folder : {"d", "d/keep", "d/gone"})
            registry.AddDirectory(CStr((scratch / folder).c_str()));
        // The folders' files registered in turn, and one registered but
        // never made.
        for (const char* file : {"d/keep/ours", "d/gone/ours", "d/keep/b", "d/gone/b"})
            AddMade(registry, scratch / file);
        registry.AddFile(CStr((scratch / "d/gone/never").c_str()));
        registry.DeleteAll(GetParam());
        EXPECT_EQ(ListTree(scratch.Path()), (std::vector<std::string>{"d/", "d/keep/", "d/keep/theirs", "theirs"}));
        // A second clean-up finds nothing more to do.
        WriteFile(scratch / "d/keep/ours", "new");
        registry.DeleteAll(GetParam());
        EXPECT_EQ(ReadFile(scratch / "d/keep/ours"), "new");
    }
    EXPECT_EQ(ReadFile(scratch / "d/keep/theirs"), "theirs");
    EXPECT_EQ(ReadFile(scratch / "theirs"), "theirs");
}

// Where deleting checks identities (Windows), a file that another took
// the place of after it was made stays, whichever order the clean-up goes
// in; every other file goes.
TEST_P(CleanUpFormTest, AFileReplacedUnderItsNameStaysWhereIdentitiesAreChecked)
{
    ScratchFolder scratch;
    std::vector<std::string> files;
    for (const char* folder : {"d", "d/a", "d/b", "d/a/c"})
        MakeFolder(scratch / folder);
    for (int i = 0; i < 12; ++i)
        files.push_back(scratch / (std::string(i % 3 == 0 ? "d/a/c" : i % 3 == 1 ? "d/b" : "d/a") + "/f" +
                                   std::to_string(i)));
    const std::string replaced = files[7];
    {
        TempFileRegistry registry;
        for (const char* folder : {"d", "d/a", "d/b", "d/a/c"})
            registry.AddDirectory(CStr((scratch / folder).c_str()));
        for (const std::string& file : files) {
            WriteFile(file, "ours");
            AddMade(registry, file);
        }
        // The other file is made while ours still exists, so that it cannot
        // be given our file's number again.
        WriteFile(replaced + ".new", "theirs");
        ASSERT_EQ(std::remove(replaced.c_str()), 0);
        ASSERT_EQ(std::rename((replaced + ".new").c_str(), replaced.c_str()), 0);
        registry.DeleteAll(GetParam());
    }
    const bool checked = DeletionChecksIdentity();
    for (const std::string& file : files)
        EXPECT_EQ(PathExists(file), checked && file == replaced) << file;
    if (checked) {
        EXPECT_EQ(ReadFile(replaced), "theirs");
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, CleanUpFormTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AtExit" : "InASignal";
                         });

// Runs RegistryChild in mode to its end and checks its report.
void RunToExit(ChildScratch& scratch, const std::string& mode, ChildReport& report)
{
    const std::string reportPath = scratch / "report.txt";
    ChildResult exit = RunProgram({RegistryChildProgram(), mode, reportPath});
    ASSERT_TRUE(exit.started);
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 0);
    ASSERT_TRUE(report.Load(reportPath));
    // Every file and folder was on disk while the child ran.
    EXPECT_EQ(report.One("present"), "1");
    EXPECT_GE(report.All("file").size(), 28u);
}

// Every file and folder that the child made is gone, but for kept.
void ExpectGone(ChildReport& report, const std::string& kept = std::string())
{
    for (const char* kind : {"file", "dir"})
        for (const std::string& path : report.All(kind))
            EXPECT_EQ(PathExists(path), path == kept) << path;
}

TEST(RegistryExitTest, TheChildsFilesAndFoldersAreGoneAfterItsExit)
{
    ChildScratch scratch;
    ChildReport report;
    RunToExit(scratch, "clean", report);
    ExpectGone(report);
    EXPECT_FALSE(PathExists(report.One("work")));
    // Only the file of the archive's name that was there before remains.
    const std::string first = FirstTempName(report.Pid());
    EXPECT_EQ(ListTree(scratch.Temp()), std::vector<std::string>{first + "zip"});
    EXPECT_EQ(ReadFile(report.One("foreign")), "theirs");
}

TEST(RegistryExitTest, AFolderHoldingAFileTheChildDidNotMakeStaysWithTheFile)
{
    ChildScratch scratch;
    ChildReport report;
    RunToExit(scratch, "foreign", report);
    ExpectGone(report, report.One("work") + PATH_SEPARATOR + "keep");
    const std::string first = FirstTempName(report.Pid());
    const std::string work = first + "tmp/";
    std::vector<std::string> expected{first + "zip", work, work + "keep/", work + "keep/setup.log"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListTree(scratch.Temp()), expected);
    for (const std::string& path : report.All("foreign"))
        EXPECT_EQ(ReadFile(path), "theirs") << path;
}

TEST(RegistryExitTest, TwoChildrenAtOnceNeverShareAWorkingFolder)
{
    ChildScratch scratch;
    const std::string release = scratch / "release";
    ChildProcess children[2];
    ChildReport reports[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(children[i].Start({RegistryChildProgram(), "hold", scratch / ("report" + std::to_string(i)), release}));
    for (int i = 0; i < 2; ++i) {
        const std::string reportPath = scratch / ("report" + std::to_string(i));
        ASSERT_TRUE(children[i].WaitForFile(reportPath, 60)) << "child " << i << " gave no report";
        ASSERT_TRUE(reports[i].Load(reportPath));
        EXPECT_EQ(reports[i].One("present"), "1");
    }
    // Both run now, each in a folder of its own.
    const std::string work0 = reports[0].One("work"), work1 = reports[1].One("work");
    EXPECT_NE(work0, work1);
    EXPECT_NE(work0.compare(0, work1.size(), work1), 0);
    EXPECT_NE(work1.compare(0, work0.size(), work0), 0);
    EXPECT_TRUE(IsDirectory(work0) && IsDirectory(work1));

    WriteFile(release, "");
    for (int i = 0; i < 2; ++i) {
        ChildResult exit = children[i].Wait();
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.code, 0);
        ExpectGone(reports[i]);
    }
    EXPECT_TRUE(ListTree(scratch.Temp()).empty());
}

TEST(RegistryExitTest, ASignalThatEndsTheChildLeavesNothingBehind)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX signals: Windows has no signal that a process handles before it ends";
#else
    struct Case {
        const char* mode;
        int signalNumber;
    } cases[] = {{"signal", SIGTERM}, {"signal", SIGINT}, {"signal", SIGHUP}, {"signal", SIGQUIT},
                 {"registries", SIGTERM}};
    for (const Case& c : cases) {
        const int signalNumber = c.signalNumber;
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(signalNumber));
        ChildScratch scratch;
        const std::string reportPath = scratch / "report.txt";
        ChildProcess child;
        ASSERT_TRUE(child.Start({RegistryChildProgram(), c.mode, reportPath}));
        ASSERT_TRUE(child.WaitForFile(reportPath, 60)) << "the child gave no report";
        ChildReport report;
        ASSERT_TRUE(report.Load(reportPath));
        EXPECT_EQ(report.One("present"), "1");
        ASSERT_TRUE(child.Signal(signalNumber));
        ChildResult exit = child.Wait();
        EXPECT_FALSE(exit.exited);
        EXPECT_EQ(exit.signal, signalNumber);
        ExpectGone(report);
        EXPECT_TRUE(ListTree(scratch.Temp()).empty());
    }
#endif
}

} // namespace
