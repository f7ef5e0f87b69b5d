// SPDX-License-Identifier: Zlib
// What a package may rely on, through the real stub on both targets: the
// file that runs is the file that is read; the working folder is private;
// the clean-up reaches nothing that a link left in the working folder
// leads to.
#include <sys/stat.h>

#include "TrustCase.h"

namespace e2e {
namespace {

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

} // namespace
} // namespace e2e
