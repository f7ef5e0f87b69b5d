// SPDX-License-Identifier: Zlib
// Path helpers: existence tests, AddBackslash, MakeDirectories and
// GetDirectoryPart. Tables write '/' for the separator; NativePath puts in
// the target's own at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string.h>
#include <string>
#include <vector>

#include "fs/Path.h"
#include "fs/SavedDirectory.h"
#include "platform/Platform.h"
#include "harness/FileTree.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"

using namespace sfxtest;

namespace {

// The slash that is not the target's separator, an ordinary character there.
const char kOtherSlash = PATH_SEPARATOR == '/' ? '\\' : '/';

class PathTest : public ::testing::Test {
protected:
    ScratchFolder m_scratch;
};

struct ExistsCase {
    const char* path; // below the scratch folder; null for the empty path
    int file;
    int directory;
};

TEST_F(PathTest, FileExistsAndDirectoryExistsTellFilesFromFolders)
{
    WriteFile(m_scratch / "file.txt", "x");
    WriteFile(m_scratch / "empty", "");
    MakeFolder(m_scratch / "dir");
    const ExistsCase cases[] = {
        {"file.txt", 1, 0},
        {"empty", 1, 0},
        {"dir", 0, 1},
        {"dir/", 0, 1},
        {"missing", 0, 0},
        {"missing/file.txt", 0, 0},
        {"file.txt/x", 0, 0},
        {nullptr, 0, 0},
    };
    for (const ExistsCase& c : cases) {
        std::string path = c.path ? m_scratch / c.path : std::string();
        SCOPED_TRACE(path);
        EXPECT_EQ(FileExists(path.c_str()), c.file);
        EXPECT_EQ(DirectoryExists(path.c_str()), c.directory);
    }
}

struct AddBackslashCase {
    const char* text;
    size_t size; // of the buffer, in bytes
    const char* result;
};

TEST(AddBackslashTest, BufferFormAppendsOneSeparatorWithinTheBuffer)
{
    const AddBackslashCase cases[] = {
        {"", 1, ""},
        {"", 260, ""},
        {"a", 260, "a/"},
        {"a/", 260, "a/"},
        {"/", 260, "/"},
        {"dir/sub", 260, "dir/sub/"},
        {"abc", 5, "abc/"}, // just room for separator and terminator
        {"abc", 4, "abc"},  // no room: left as it is
        {"abcd", 5, "abcd"},
    };
    for (const AddBackslashCase& c : cases) {
        std::string text = NativePath(c.text);
        SCOPED_TRACE(text + " in " + std::to_string(c.size) + " bytes");
        // A heap block of exactly the size: the sanitizer sees a write past it.
        std::unique_ptr<char[]> buffer(new char[c.size]);
        memcpy(buffer.get(), text.c_str(), text.size() + 1);
        AddBackslash(buffer.get(), c.size);
        EXPECT_EQ(std::string(buffer.get()), NativePath(c.result));
    }

    // A text that fills a 260-byte buffer to the last byte stays as it is.
    std::string full(MAX_PATH - 1, 'x');
    std::unique_ptr<char[]> buffer(new char[MAX_PATH]);
    memcpy(buffer.get(), full.c_str(), MAX_PATH);
    AddBackslash(buffer.get(), MAX_PATH);
    EXPECT_EQ(std::string(buffer.get()), full);
}

TEST(AddBackslashTest, StringFormAppendsOneSeparator)
{
    CStr path(NativePath("dir/sub").c_str());
    AddBackslash(path);
    EXPECT_STREQ(path.m_text, NativePath("dir/sub/").c_str());
    EXPECT_EQ(path.m_capacity, 8u);
    const char* buffer = path.m_text;
    AddBackslash(path);
    EXPECT_STREQ(path.m_text, NativePath("dir/sub/").c_str());
    EXPECT_EQ(path.m_text, buffer);

    CStr roomy(uint32_t(20));
    roomy.Assign("dir");
    buffer = roomy.m_text;
    AddBackslash(roomy);
    EXPECT_STREQ(roomy.m_text, NativePath("dir/").c_str());
    EXPECT_EQ(roomy.m_text, buffer);
}

struct MakeCase {
    const char* path; // below the scratch folder, which holds dir/ and file.txt
    int32_t result;
    std::vector<std::string> tree; // the scratch folder afterwards
};

TEST_F(PathTest, MakeDirectoriesMakesEveryMissingLevel)
{
    const MakeCase cases[] = {
        {"dir", 1, {}},
        {"dir/", 1, {}},
        {"dir/one/two/", 1, {"dir/one/", "dir/one/two/"}},
        {"dir/one/two", 0, {"dir/one/", "dir/one/two/"}},
        {"dir/one", 0, {"dir/one/"}},
        {"new", 0, {"new/"}},
        {"dir//double/", 1, {"dir/double/"}},
        {"file.txt", -1, {}},
        {"file.txt/", -1, {}},
        {"file.txt/sub/", -1, {}},
        {"dir/file.txt/sub", -1, {"dir/file.txt"}},
    };
    for (const MakeCase& c : cases) {
        SCOPED_TRACE(c.path);
        ScratchFolder scratch;
        MakeFolder(scratch / "dir");
        WriteFile(scratch / "file.txt", "x");
        WriteFile(scratch / "dir/file.txt", "x");
        EXPECT_EQ(MakeDirectories((scratch / c.path).c_str()), c.result);
        std::vector<std::string> expected{"dir/", "dir/file.txt", "file.txt"};
        expected.insert(expected.end(), c.tree.begin(), c.tree.end());
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(ListTree(scratch.Path()), expected);
    }
}

TEST_F(PathTest, MakeDirectoriesWithoutSeparatorWorksInTheCurrentDirectory)
{
    CSavedDirectory inside(m_scratch.Path().c_str());
    EXPECT_EQ(MakeDirectories("relative"), 0);
    EXPECT_EQ(MakeDirectories("relative"), 1);
    EXPECT_EQ(MakeDirectories(NativePath("relative/a/b/").c_str()), 1);
    EXPECT_EQ(ListTree(m_scratch.Path()), (std::vector<std::string>{"relative/", "relative/a/", "relative/a/b/"}));
}

// The system's own limit: MAX_PATH on Windows; PATH_MAX bytes on POSIX,
// and NAME_MAX for one name.
TEST_F(PathTest, MakeDirectoriesRefusesAPathLongerThanTheSystemTakes)
{
    const bool windows = PATH_SEPARATOR == '\\';
    const size_t limit = windows ? MAX_PATH : 4096;
    // Paths of the limit less one, the limit and beyond, below the scratch
    // folder, each made of missing levels of up to 50 characters.
    for (size_t length : {limit - 1, limit, limit + 40}) {
        SCOPED_TRACE(length);
        ScratchFolder scratch;
        std::string path = scratch.Path();
        while (path.size() < length) {
            size_t room = length - path.size();
            size_t level = room > 51 ? 50 : room - 1;
            if (level == 0) {
                path += 'x';
                break;
            }
            path += PATH_SEPARATOR + std::string(level, 'd');
        }
        ASSERT_EQ(path.size(), length);
        int32_t result = MakeDirectories(path.c_str());
        if (length < limit) {
            // Windows itself limits a new folder's path to 248 characters.
            if (!windows) {
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(DirectoryExists(path.c_str()));
            }
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(ListTree(scratch.Path()).empty()) << "a level was made";
        }
    }
    if (!windows) {
        ScratchFolder scratch;
        EXPECT_EQ(MakeDirectories((scratch.Path() + "/" + std::string(255, 'n')).c_str()), 0);
        EXPECT_EQ(MakeDirectories((scratch.Path() + "/" + std::string(256, 'n')).c_str()), -1);
    }
}

#ifdef _WIN32
TEST_F(PathTest, MakeDirectoriesRefusesALeadingSeparator)
{
    // The empty text before the first backslash can be neither found nor made.
    std::string name = "\\sfxut-never-made-" + std::to_string(GetCurrentProcessId());
    EXPECT_EQ(MakeDirectories((name + "\\sub\\").c_str()), -1);
    EXPECT_FALSE(DirectoryExists(name.c_str()));
}
#else
TEST_F(PathTest, MakeDirectoriesTakesALeadingSeparatorAsTheRoot)
{
    EXPECT_EQ(MakeDirectories("/"), 1);
    // Every scratch path is absolute: the walk starts at the root.
    EXPECT_EQ(MakeDirectories((m_scratch / "a/").c_str()), 1);
    EXPECT_TRUE(DirectoryExists((m_scratch / "a").c_str()));
}
#endif

struct DirectoryPartCase {
    const char* path;
    const char* result;
};

TEST(GetDirectoryPartTest, KeepsThePathUpToItsLastSeparator)
{
    const DirectoryPartCase cases[] = {
        {"C:/TEMP/s3.tmp/setup.exe", "C:/TEMP/s3.tmp/"},
        {"dir/file.txt", "dir/"},
        {"file.txt", ""},
        {"dir/sub/", "dir/sub/"},
        {"", ""},
        {"/file", "/"},
        {"/", "/"},
    };
    for (const DirectoryPartCase& c : cases) {
        SCOPED_TRACE(c.path);
        CStr part = GetDirectoryPart(NativePath(c.path).c_str());
        EXPECT_STREQ(part.m_text, NativePath(c.result).c_str());
    }

    // The other slash is an ordinary character.
    std::string other = std::string("a") + kOtherSlash + "b";
    EXPECT_STREQ(GetDirectoryPart(other.c_str()).m_text, "");
    EXPECT_STREQ(GetDirectoryPart((NativePath("dir/") + other).c_str()).m_text, NativePath("dir/").c_str());
}

} // namespace
