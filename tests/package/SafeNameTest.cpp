// SPDX-License-Identifier: Zlib
// The entry-name rule on its own: the same answers on every target.
#include <gtest/gtest.h>

#include "EntryNames.h"
#include "package/SafeName.h"

using namespace extract_test;

namespace {

testing::AssertionResult Safe(const std::string& stored)
{
    if (IsSafeEntryName(stored.c_str(), stored.size()))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "refused";
}

} // namespace

TEST(SafeEntryName, RefusesEveryHostileName)
{
    for (const RefusedName& name : RefusedNames())
        EXPECT_FALSE(Safe(name.stored)) << testing::PrintToString(name.stored) << " (" << name.why << ")";
}

TEST(SafeEntryName, AcceptsOrdinaryNames)
{
    for (const std::string& name : AcceptedNames())
        EXPECT_TRUE(Safe(name)) << testing::PrintToString(name);
    // Folder entries are names too.
    for (const char* folder : {"docs/", "docs\\", "a/b/", ".git/", "a//"})
        EXPECT_TRUE(Safe(folder)) << folder;
}

TEST(SafeEntryName, StoredLengthMustMatchTheText)
{
    // The archive's own length counts; a text cut short by a zero byte, or
    // one that claims fewer bytes than it holds, is no name to trust.
    EXPECT_TRUE(IsSafeEntryName("setup.exe", 9));
    EXPECT_FALSE(IsSafeEntryName("setup.exe", 14));
    EXPECT_FALSE(IsSafeEntryName("setup.exe", 5));
}

TEST(SafeEntryName, DotComponentsAreDroppedAndNothingElse)
{
    struct Row {
        std::string stored;
        std::string dropped;
    } rows[] = {
        {"./a.txt", "a.txt"},
        {"a/./b", "a/b"},
        {".\\a\\.\\b", "a\\b"},
        {"././a/", "a/"},
        {"./", ""},
        {"././", ""},
        // A final "." and every other component stay for the rule to judge.
        {".", "."},
        {"a/.", "a/."},
        {"./../x", "../x"},
        {"/./a", "/a"},
        {"..a/.b/", "..a/.b/"},
        {"a//b", "a//b"},
        {std::string("./a\0b", 5), std::string("./a\0b", 5)},
    };
    for (const Row& row : rows) {
        char out[64];
        size_t length = DropDotComponents(row.stored.c_str(), row.stored.size(), out);
        EXPECT_EQ(std::string(out, length), row.dropped) << testing::PrintToString(row.stored);
    }
}

TEST(SafeEntryName, FolderEntriesEndInEitherSeparator)
{
    EXPECT_TRUE(IsFolderEntryName("docs/"));
    EXPECT_TRUE(IsFolderEntryName("a\\b\\"));
    EXPECT_FALSE(IsFolderEntryName("docs"));
    EXPECT_FALSE(IsFolderEntryName("docs/readme"));
    EXPECT_FALSE(IsFolderEntryName(""));
}
