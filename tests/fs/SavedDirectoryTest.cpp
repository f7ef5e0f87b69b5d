// SPDX-License-Identifier: Zlib
// CSavedDirectory: the current directory changes for one scope and is
// restored when it ends, also while an error passes.
#include <gtest/gtest.h>

#include <string>

#include "fs/SavedDirectory.h"
#include "platform/FileSystem.h"
#include "support/Error.h"
#include "harness/FileTree.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"

using namespace sfxtest;

namespace {

// Each test changes the process's current directory through CSavedDirectory and compares
// CurrentDirectory() inside and after the scope. The fixture makes the folders a and a/b and
// records both in the spelling that CurrentDirectory() gives, so that plain string comparison
// works. The current directory is shared by the whole process, so TearDown goes back to m_start
// whatever a test did.
std::string CurrentDirectory()
{
    char buffer[PATH_BUFFER_SIZE] = {0};
    GetCurrentFolder(buffer, sizeof(buffer));
    return buffer;
}

// The current directory's own spelling of path.
std::string Spelling(const std::string& path)
{
    std::string before = CurrentDirectory();
    // Entering the folder lets the system name it: the answer can differ from path, for instance
    // where a symbolic link is resolved.
    SetCurrentFolder(path.c_str());
    std::string spelled = CurrentDirectory();
    SetCurrentFolder(before.c_str());
    return spelled;
}

class SavedDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeFolder(m_scratch / "a");
        MakeFolder(m_scratch / "a/b");
        m_a = Spelling(m_scratch / "a");
        m_b = Spelling(m_scratch / "a/b");
        m_start = CurrentDirectory();
        // Were the two equal, a restored directory could not be told from a changed one.
        ASSERT_NE(m_a, m_start);
    }
    void TearDown() override { SetCurrentFolder(m_start.c_str()); }

    ScratchFolder m_scratch;
    std::string m_a, m_b, m_start;
};

TEST_F(SavedDirectoryTest, RestoresThePreviousDirectoryAtTheEndOfItsScope)
{
    {
        CSavedDirectory outer(m_a.c_str());
        EXPECT_EQ(CurrentDirectory(), m_a);
        {
            CSavedDirectory inner("b"); // relative to the changed directory
            EXPECT_EQ(CurrentDirectory(), m_b);
        }
        EXPECT_EQ(CurrentDirectory(), m_a);
    }
    EXPECT_EQ(CurrentDirectory(), m_start);
}

TEST_F(SavedDirectoryTest, RestoresThePreviousDirectoryWhileAnErrorPasses)
{
    try {
        CSavedDirectory saved(m_b.c_str());
        CError cannotExecute("Can not execute x");
        throw cannotExecute;
    } catch (const CError& error) {
        // The handler runs after unwinding has destroyed saved, so the directory is already back
        // here.
        EXPECT_EQ(CurrentDirectory(), m_start);
        EXPECT_STREQ(error.m_message.m_text, "Can not execute x");
    }
    EXPECT_EQ(CurrentDirectory(), m_start);
}

TEST_F(SavedDirectoryTest, AMissingFolderLeavesTheDirectoryAsItWas)
{
    {
        CSavedDirectory saved((m_scratch / "missing").c_str());
        EXPECT_EQ(CurrentDirectory(), m_start);
    }
    EXPECT_EQ(CurrentDirectory(), m_start);
}

} // namespace
