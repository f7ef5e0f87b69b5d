// SPDX-License-Identifier: Zlib
// CSetupExtractor: the search for the setup program among the extracted
// files, of which it keeps the first match alone.
#include "ExtractFixture.h"

#include "package/SetupExtractor.h"

using namespace extract_test;

namespace {

// Cannot be mistaken for a position in the list, since those start at 0.
const int kNone = -1;

// The index in paths of the path that FindSetupProgram picks once every
// path has been reported; kNone.
int FindIndex(const std::vector<std::string>& paths, const char* setupName)
{
    // The archive is never opened here: the paths are reported by hand, so the matching is tested
    // without any file.
    CSetupExtractor extractor("unused.zip", setupName);
    for (const std::string& path : paths)
        extractor.OnFileExtracted(CStr(path.c_str()));
    const CStr* found = extractor.FindSetupProgram();
    if (!found)
        return kNone;
    // The first path of that text: a later duplicate is the same file.
    for (size_t i = 0; i < paths.size(); ++i)
        if (paths[i] == found->m_text)
            return int(i);
    // Returning kNone alone could satisfy a case that expects no match; the recorded failure makes
    // the test fail regardless.
    ADD_FAILURE() << "FindSetupProgram returned a path never reported: " << found->m_text;
    return kNone;
}

// Full paths below a root of the target's form, from '/'-separated tails.
std::vector<std::string> Paths(const std::vector<std::string>& tails)
{
#ifdef _WIN32
    // The root puts a separator in front of each tail, which a match needs even for a file at the
    // top: "setup.exe" becomes a path ending in "\setup.exe" here and "/setup.exe" below.
    const std::string root = "C:\\Temp\\work";
#else
    const std::string root = "/tmp/work";
#endif
    std::vector<std::string> out;
    for (const std::string& tail : tails)
        out.push_back(root + kSep + Native(tail));
    return out;
}

} // namespace

// The name must equal the end of the path, ignoring case and the kind of separator, and a
// separator must stand right before it. So "mysetup.exe" fails on the "y", and "mydisk1/setup.exe"
// fails for "disk1/setup.exe", while "cd/disk1/setup.exe" passes. An empty name matches no path,
// although every path ends in the empty text.
TEST(FindSetupProgram, MatchesWholeTrailingComponents)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;
        const char* name;
        int expected;
    } cases[] = {
        {"at the top", {"readme.txt", "setup.exe"}, "setup.exe", 1},
        {"in a sub-folder", {"readme.txt", "disk1/setup.exe"}, "setup.exe", 1},
        {"stored in capitals", {"SETUP.EXE"}, "setup.exe", 0},
        {"name in capitals", {"Setup.exe"}, "SETUP.EXE", 0},
        {"inside another name", {"mysetup.exe"}, "setup.exe", kNone},
        {"inside another name, then whole", {"mysetup.exe", "x/setup.exe"}, "setup.exe", 1},
        {"longer name", {"setup.exe.bak", "setup.ex"}, "setup.exe", kNone},
        {"folder part, slash", {"setup.exe", "disk1/setup.exe"}, "disk1/setup.exe", 1},
        {"folder part, backslash", {"setup.exe", "disk1/setup.exe"}, "disk1\\setup.exe", 1},
        {"folder part, other case", {"Disk1/SETUP.exe"}, "disk1\\setup.EXE", 0},
        {"folder part inside another folder", {"mydisk1/setup.exe"}, "disk1/setup.exe", kNone},
        {"folder part deeper down", {"cd/disk1/setup.exe"}, "disk1/setup.exe", 0},
        {"first of two wins, top first", {"setup.exe", "sub/setup.exe"}, "setup.exe", 0},
        {"first of two wins, sub-folder first", {"a.txt", "sub/setup.exe", "setup.exe"}, "setup.exe", 1},
        {"empty name", {"setup.exe", "a"}, "", kNone},
        {"empty list", {}, "setup.exe", kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindIndex(Paths(c.files), c.name), c.expected) << c.what;
}

// Bypasses Paths on purpose, since the root added there would supply the separator that this path
// lacks.
TEST(FindSetupProgram, PathEqualToTheNameHasNoFolderAndDoesNotMatch)
{
    EXPECT_EQ(FindIndex({"setup.exe"}, "setup.exe"), kNone);
}

TEST_F(ExtractTest, EveryFileIsReportedInArchiveOrderAndTheFirstMatchKept)
{
    std::vector<pack::ZipEntry> entries;
    std::vector<std::string> names;
    // The numbers run down from file24 to file0 while the folders rotate through dir0, dir1 and
    // dir2, so a listing sorted by name or grouped by folder would differ from archive order.
    for (int i = 0; i < 25; ++i) {
        names.push_back("dir" + std::to_string(i % 3) + "/file" + std::to_string(24 - i) + ".txt");
        entries.push_back(Entry(names.back(), std::to_string(i)));
    }
    WriteArchive(entries);

    // file20.txt lies in dir1 (i = 4) and nowhere else; file2.txt (i = 22)
    // in dir1 too, after it.
    CListingExtractor extractor(m_archive.c_str(), "file20.txt");
    // Before extraction no path has been reported, so there is no match yet.
    EXPECT_EQ(extractor.FindSetupProgram(), nullptr);
    extractor.Open();
    ASSERT_EQ(ExtractInto(extractor, m_target), "");
    // The result is asked for after closing, so the kept path must outlive the open archive.
    extractor.Close();
    EXPECT_EQ(Listed(extractor), Destinations(names));
    ASSERT_NE(extractor.FindSetupProgram(), nullptr);
    // The match is the full destination path with the target's separators, not the name stored in
    // the archive.
    EXPECT_EQ(std::string(extractor.FindSetupProgram()->m_text), Destination("dir1/file20.txt"));
}

TEST_F(ExtractTest, SetupProgramIsFoundAmongExtractedFiles)
{
    // Order matters: Disk1 comes before disk2, so a bare "setup.exe" must pick Disk1/SETUP.EXE,
    // and tools/mysetup.exe must not win although it comes earlier than both.
    WriteArchive({
        Entry("readme.txt", "read me"),
        Entry("tools/mysetup.exe", "not it"),
        Entry("Disk1/SETUP.EXE", "disk one"),
        Entry("disk2/setup.exe", "disk two"),
    });
    struct Case {
        const char* name;
        const char* expected; // entry name, or null for none
    } cases[] = {
        {"setup.exe", "Disk1/SETUP.EXE"},
        {"disk2\\setup.exe", "disk2/setup.exe"},
        {"DISK2/Setup.Exe", "disk2/setup.exe"},
        {"install.exe", nullptr},
        {"", nullptr},
    };
    // Each case extracts into the same target with a new extractor. From the second case on the
    // files are already there, and extraction must still succeed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSetupExtractor extractor(m_archive.c_str(), c.name);
        extractor.Open();
        ASSERT_EQ(ExtractInto(extractor, m_target), "");
        const CStr* found = extractor.FindSetupProgram();
        if (!c.expected) {
            EXPECT_EQ(found, nullptr);
        } else {
            // Has to be an ASSERT, because the next line dereferences the pointer.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(std::string(found->m_text), Destination(c.expected));
        }
    }
}
