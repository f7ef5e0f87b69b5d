// SPDX-License-Identifier: Zlib
// MakeTempName and the temporary-name service: the private working folder,
// the form of the names, and a name of the working folder that is taken.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "fs/Path.h"
#include "fs/RegistryChildRun.h"
#include "fs/TempName.h"
#include "platform/Platform.h"

using namespace sfxtest;

namespace {

const std::string kSeparator(1, PATH_SEPARATOR);

// The working folder is made once per process: this suite makes it, in a
// temporary directory of its own, before anything else in this program asks
// for a name.
class MakeTempNameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = new ScratchFolder;
        SetTempDirectory(s_scratch->Path());
    }
    static void TearDownTestSuite()
    {
        delete s_scratch;
        s_scratch = nullptr;
    }

    static ScratchFolder* s_scratch;
};

ScratchFolder* MakeTempNameTest::s_scratch;

TEST_F(MakeTempNameTest, NamesLieInAPrivateWorkingFolder)
{
    const std::string first = FirstTempName(unsigned(GetCurrentProcessId()));
    const std::string work = s_scratch->Path() + kSeparator + first + "tmp";

    CStr name1 = MakeTempName();
    CStr name2 = MakeTempName();
    EXPECT_EQ(std::string(name1.m_text), work + kSeparator + first);
    EXPECT_EQ(std::string(name2.m_text), work + kSeparator + first + "1");
    // The extraction directory, the archive's folder, is the working folder.
    EXPECT_EQ(std::string(GetDirectoryPart(name1.Concat("zip").m_text).m_text), work + kSeparator);

    EXPECT_TRUE(DirectoryExists(work.c_str()));
#ifndef _WIN32
    struct stat info;
    ASSERT_EQ(stat(work.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(0700));
#endif
    // Names are only names: nothing but the folder is made.
    EXPECT_EQ(ListTree(s_scratch->Path()), std::vector<std::string>{first + "tmp/"});

    // A name whose archive exists in the working folder is passed over; one
    // that exists elsewhere, in the temporary directory itself, is not.
    WriteFile(work + kSeparator + first + "2zip", "x");
    WriteFile(s_scratch->Path() + kSeparator + first + "4zip", "x");
    EXPECT_EQ(std::string(MakeTempName().m_text), work + kSeparator + first + "3");
    EXPECT_EQ(std::string(MakeTempName().m_text), work + kSeparator + first + "4");
}

// The service's number behind the dot, read in base 32; 0 for none.
long NumberOf(const std::string& name, const std::string& first)
{
    if (name.compare(0, first.size(), first) != 0)
        return -1;
    std::string digits = name.substr(first.size());
    if (digits.empty())
        return 0;
    if (digits[0] == '0')
        return -1; // no leading zeros
    long value = 0;
    for (char c : digits) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'v' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return -1;
        value = value * 32 + digit;
    }
    return value;
}

TEST(NextTempNameTest, CountsInBase32AndSkipsNamesThatExist)
{
    ScratchFolder scratch;
    const std::string directory = scratch.Path() + kSeparator;
    const std::string first = FirstTempName(unsigned(GetCurrentProcessId()));
    char name[64];

    ASSERT_TRUE(NextTempName(directory.c_str(), "x", name, sizeof(name)));
    long previous = NumberOf(name, first);
    ASSERT_GE(previous, 0) << name;
    // Far enough to pass from one base-32 digit to two.
    for (int i = 0; i < 70; ++i) {
        ASSERT_TRUE(NextTempName(directory.c_str(), "x", name, sizeof(name)));
        long number = NumberOf(name, first);
        ASSERT_EQ(number, previous + 1) << name;
        previous = number;
    }
    EXPECT_GE(previous, 70);

    // The next two candidates exist with the suffix: the third is given.
    WriteFile(directory + first + Base32(unsigned(previous + 1)) + "x", "");
    MakeFolder(directory + first + Base32(unsigned(previous + 2)) + "x");
    ASSERT_TRUE(NextTempName(directory.c_str(), "x", name, sizeof(name)));
    EXPECT_EQ(NumberOf(name, first), previous + 3) << name;

    // Without the suffix they do not clash.
    WriteFile(directory + first + Base32(unsigned(previous + 4)), "");
    ASSERT_TRUE(NextTempName(directory.c_str(), "x", name, sizeof(name)));
    EXPECT_EQ(NumberOf(name, first), previous + 4) << name;

    // A name that does not fit the caller's buffer is not written.
    char small[4] = {'k', 0, 0, 0};
    EXPECT_FALSE(NextTempName(directory.c_str(), "x", small, sizeof(small)));
    EXPECT_STREQ(small, "k");
}

struct ClashCase {
    const char* mode;
    std::vector<std::string> planted; // below the temporary directory, {first} for the first name
    const char* taken;                // the working folder's name behind {first}
};

// A file or folder of the working folder's first name already exists in the
// temporary directory: the child takes the next name and leaves it alone.
TEST(WorkingFolderTest, AnExistingNameIsNeitherEnteredNorTouched)
{
    const ClashCase cases[] = {
        {"clash-file", {"{first}tmp"}, "1tmp"},
        {"clash-dir", {"{first}tmp/", "{first}tmp/theirs.txt"}, "1tmp"},
#ifndef _WIN32
        // A link takes its name whatever it points to, and is not followed.
        {"clash-links", {"{first}1tmp", "{first}2tmp", "{first}away/", "{first}tmp"}, "3tmp"},
#endif
    };
    for (const ClashCase& c : cases) {
        SCOPED_TRACE(c.mode);
        ChildScratch scratch;
        const std::string reportPath = scratch / "report.txt";
        ChildResult exit = RunProgram({RegistryChildProgram(), c.mode, reportPath});
        ASSERT_TRUE(exit.started);
        EXPECT_TRUE(exit.exited);
        EXPECT_EQ(exit.code, 0);
        ChildReport report;
        ASSERT_TRUE(report.Load(reportPath));
        EXPECT_EQ(report.One("present"), "1");

        const std::string first = FirstTempName(report.Pid());
        const std::string work = report.One("work");
        const std::string taken = kSeparator + first + c.taken;
        ASSERT_GT(work.size(), taken.size());
        EXPECT_EQ(work.substr(work.size() - taken.size()), taken);
        // Names inside the new folder start again from the first.
        EXPECT_EQ(report.One("name"), work + kSeparator + first);

        // Afterwards only what was planted remains, as it was.
        std::vector<std::string> expected;
        for (std::string entry : c.planted)
            expected.push_back(entry.replace(0, 7, first));
        EXPECT_EQ(ListTree(scratch.Temp()), expected);
        for (const std::string& planted : report.All("foreign"))
            EXPECT_EQ(ReadFile(planted), "theirs") << planted;
    }
}

} // namespace
