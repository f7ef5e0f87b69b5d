// SPDX-License-Identifier: Zlib
// CPathList: what goes in comes out whole, newest first, whether it was
// kept relative to the base or in full, however many blocks it fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/PathList.h"
#include "platform/Platform.h"

namespace {

const std::string kSep(1, PATH_SEPARATOR);

std::vector<std::string> s_visited;

std::vector<std::string> s_relative;

void Record(const char* path, const char* relative, void*)
{
    s_visited.push_back(path);
    s_relative.push_back(relative ? relative : "(full)");
}

std::vector<std::string> NewestFirst(CPathList& list)
{
    s_visited.clear();
    s_relative.clear();
    list.VisitNewestFirst(Record, nullptr);
    return s_visited;
}

TEST(PathListTest, PathsComeBackWholeNewestFirst)
{
    const std::string base = kSep + "tmp" + kSep + "s1.tmp";
    const std::vector<std::string> paths = {
        "before" + kSep + "base",     // added before the base is set
        base,                         // the base itself: kept in full
        base + kSep + "a.txt",        // inside: kept relative
        base + kSep + "d" + kSep + "b",
        base + "ment" + kSep + "x",   // a longer name, not inside
        kSep + "elsewhere" + kSep + "y",
        base + kSep,                  // the base with a separator: nothing behind it
        "",
    };
    CPathList list;
    ASSERT_TRUE(list.Add(paths[0].c_str()));
    ASSERT_TRUE(list.SetBase(base.c_str()));
    EXPECT_TRUE(list.HasBase());
    for (size_t i = 1; i < paths.size(); ++i)
        ASSERT_TRUE(list.Add(paths[i].c_str()));
    EXPECT_EQ(list.GetCount(), paths.size());
    EXPECT_EQ(NewestFirst(list), std::vector<std::string>(paths.rbegin(), paths.rend()));
    // The part behind the base, for the paths kept relative to it.
    EXPECT_EQ(s_relative, (std::vector<std::string>{"(full)", "(full)", "(full)", "(full)", "d" + kSep + "b", "a.txt",
                                                    "(full)", "(full)"}));
    // Visiting changes nothing.
    EXPECT_EQ(NewestFirst(list), std::vector<std::string>(paths.rbegin(), paths.rend()));
}

TEST(PathListTest, ManyPathsFillManyBlocksAndClearStartsAgain)
{
    const std::string base = kSep + "work";
    CPathList list;
    ASSERT_TRUE(list.SetBase(base.c_str()));
    std::vector<std::string> paths;
    for (int i = 0; i < 70000; ++i) {
        paths.push_back(base + kSep + "folder" + std::to_string(i % 97) + kSep + "file" + std::to_string(i));
        ASSERT_TRUE(list.Add(paths.back().c_str()));
    }
    // A path longer than a whole block gets a block of its own.
    paths.push_back(base + kSep + std::string(70000, 'n'));
    ASSERT_TRUE(list.Add(paths.back().c_str()));
    paths.push_back(kSep + "outside" + kSep + std::string(70000, 'o'));
    ASSERT_TRUE(list.Add(paths.back().c_str()));
    paths.push_back(base + kSep + "last");
    ASSERT_TRUE(list.Add(paths.back().c_str()));
    EXPECT_TRUE(NewestFirst(list) == std::vector<std::string>(paths.rbegin(), paths.rend()));

    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_FALSE(list.HasBase());
    EXPECT_TRUE(NewestFirst(list).empty());
    // The blocks are used again, and without a base paths are kept whole.
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(list.Add((base + kSep + "again" + std::to_string(i)).c_str()));
    std::vector<std::string> again = NewestFirst(list);
    ASSERT_EQ(again.size(), 20000u);
    EXPECT_EQ(again.front(), base + kSep + "again19999");
    EXPECT_EQ(again.back(), base + kSep + "again0");
}

} // namespace
