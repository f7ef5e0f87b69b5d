// SPDX-License-Identifier: Zlib
// Extraction of real archives built at run time: what lands on disk, what
// is reported, and the exact message of every way an archive can be bad.
#include "EntryNames.h"
#include "ExtractFixture.h"
#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#endif

#include "package/SetupExtractor.h"
#include "package/ZipExtractor.h"

using namespace extract_test;

namespace {

const char kCannotOpenEntry[] = "Archive is bad or corrupted.\nCan not open file in ZIP.";
const char kReadError[] = "Archive is bad or corrupted.\nError reading from archive.";
const char kNoInfo[] = "Archive is bad or corrupted.\nCan not get file info.";
const size_t kNameBufferSize = PATH_BUFFER_SIZE;

std::string BadFile(const std::string& what) { return "File " + what + " is bad or corrupted."; }

} // namespace

TEST_F(ExtractTest, WritesStoredDeflatedNestedAndEmptyEntries)
{
    // Larger than the extraction buffer, so that entries pass it in pieces.
    const std::string text = TextBytes(3 * EXTRACT_BUFFER_SIZE + 123);
    const std::string noise = NoiseBytes(EXTRACT_BUFFER_SIZE + 77);
    ASSERT_LT(pack::Deflate(text, 6).size(), text.size() / 4);

    pack::ZipEntry emptyDeflated = Entry("empty/deflated.txt", "");
    emptyDeflated.storeWhenLarger = false;
    WriteArchive({
        Entry("top.txt", "top", pack::kMethodStored),
        Entry("a/b/c.txt", text),
        Entry("x\\y\\z.bin", noise, pack::kMethodStored),
        Entry("empty/stored.txt", "", pack::kMethodStored),
        emptyDeflated,
        Entry("a/d.txt", "second file in a"),
    });

    CListingExtractor extractor(m_archive.c_str(), "");
    extractor.Open();
    ASSERT_EQ(ExtractInto(extractor, m_target), "");

    const std::vector<std::string> names = {"top.txt",          "a/b/c.txt",          "x/y/z.bin",
                                            "empty/stored.txt", "empty/deflated.txt", "a/d.txt"};
    EXPECT_EQ(Listed(extractor), Destinations(names));
    EXPECT_EQ(ReadFile(Destination("top.txt")), "top");
    EXPECT_TRUE(SameBytes(ReadFile(Destination("a/b/c.txt")), text));
    EXPECT_TRUE(SameBytes(ReadFile(Destination("x/y/z.bin")), noise));
    EXPECT_EQ(ReadFile(Destination("empty/stored.txt")), "");
    EXPECT_EQ(ReadFile(Destination("empty/deflated.txt")), "");
    EXPECT_EQ(ReadFile(Destination("a/d.txt")), "second file in a");
    EXPECT_EQ(ListTree(m_target), (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "a/d.txt", "empty/",
                                                             "empty/deflated.txt", "empty/stored.txt", "top.txt",
                                                             "x/", "x/y/", "x/y/z.bin"}));
    extractor.Close();
}

TEST_F(ExtractTest, TargetWithTrailingSeparatorGivesTheSamePaths)
{
    WriteArchive({Entry("f.txt", "f")});
    CListingExtractor extractor(m_archive.c_str(), "");
    extractor.Open();
    ASSERT_EQ(ExtractInto(extractor, m_target + kSep), "");
    EXPECT_EQ(Listed(extractor), Destinations({"f.txt"}));
}

TEST_F(ExtractTest, FolderEntriesMakeFoldersAndAreNotReported)
{
    WriteArchive({
        Entry("docs/", "", pack::kMethodStored),
        Entry("tools\\", "", pack::kMethodStored),
        Entry("deep/er/", "", pack::kMethodStored),
        Entry("docs/readme.txt", "read me"),
        Entry("after.txt", "after"),
    });
    CListingExtractor extractor(m_archive.c_str(), "");
    extractor.Open();
    ASSERT_EQ(ExtractInto(extractor, m_target), "");

    EXPECT_EQ(Listed(extractor), Destinations({"docs/readme.txt", "after.txt"}));
    EXPECT_EQ(ReadFile(Destination("after.txt")), "after");
    EXPECT_EQ(ListTree(m_target), (std::vector<std::string>{"after.txt", "deep/", "deep/er/", "docs/",
                                                             "docs/readme.txt", "tools/"}));
}

TEST_F(ExtractTest, LaterDuplicateOverwritesAndIsListedTwice)
{
    WriteArchive({
        Entry("same.txt", "the first, longer content"),
        Entry("other.txt", "other"),
        Entry("same.txt", "second", pack::kMethodStored),
    });
    CListingExtractor extractor(m_archive.c_str(), "");
    extractor.Open();
    ASSERT_EQ(ExtractInto(extractor, m_target), "");

    EXPECT_EQ(Listed(extractor), Destinations({"same.txt", "other.txt", "same.txt"}));
    EXPECT_EQ(ReadFile(Destination("same.txt")), "second");
    EXPECT_EQ(ListTree(m_target), (std::vector<std::string>{"other.txt", "same.txt"}));
}

TEST_F(ExtractTest, PlainZipExtractorExtractsTheSame)
{
    WriteArchive({Entry("a/one.txt", "one"), Entry("two.txt", "two", pack::kMethodStored)});
    CZipExtractor extractor(m_archive.c_str());
    extractor.Open();
    ASSERT_EQ(ExtractInto(extractor, m_target), "");
    EXPECT_EQ(ReadFile(Destination("a/one.txt")), "one");
    EXPECT_EQ(ReadFile(Destination("two.txt")), "two");
    EXPECT_EQ(ListTree(m_target), (std::vector<std::string>{"a/", "a/one.txt", "two.txt"}));
}

TEST_F(ExtractTest, CloseIsSafeAtAnyTime)
{
    WriteArchive({Entry("f.txt", "f")});
    CListingExtractor extractor(m_archive.c_str(), "");
    extractor.Close(); // never opened
    EXPECT_EQ(extractor.m_zipFile, nullptr);
    extractor.Open();
    EXPECT_NE(extractor.m_zipFile, nullptr);
    extractor.Close();
    EXPECT_EQ(extractor.m_zipFile, nullptr);
    extractor.Close();
    EXPECT_EQ(extractor.m_zipFile, nullptr);

    // A closed extractor makes the target, then finds no entry to walk.
    EXPECT_EQ(ExtractInto(extractor, m_target), "Can not locate file in ZIP");
    EXPECT_EQ(ListTree(m_target), std::vector<std::string>{});
    EXPECT_EQ(Listed(extractor), std::vector<std::string>{});
}

TEST_F(ExtractTest, OpenRefusesMissingAndForeignFiles)
{
    const std::string missing = m_scratch + kSep + "missing.zip";
    const std::string folder = m_scratch + kSep + "folder.zip";
    const std::string text = m_scratch + kSep + "text.zip";
    const std::string empty = m_scratch + kSep + "empty.zip";
    const std::string truncated = m_scratch + kSep + "truncated.zip";
    fs::create_directory(folder);
    WriteFile(text, "This is plain text, no ZIP archive at all.\n");
    WriteFile(empty, "");
    std::string zip = pack::BuildZip({Entry("f.txt", "f")});
    WriteFile(truncated, zip.substr(0, zip.size() - 22)); // no end record
    const std::string noEntries = m_scratch + kSep + "none.zip";
    WriteFile(noEntries, pack::BuildZip({}));

    struct Case {
        std::string path, message;
    } cases[] = {
        {missing, "Can not find " + missing + "."},
        {folder, "Can not find " + folder + "."},
        {text, "Can not open " + text + "."},
        {empty, "Can not open " + empty + "."},
        {truncated, "Can not open " + truncated + "."},
    };
    for (const Case& c : cases) {
        CListingExtractor extractor(c.path.c_str(), "setup.exe");
        EXPECT_EQ(OpenError(extractor), c.message);
        EXPECT_EQ(extractor.m_zipFile, nullptr);
    }

    // An archive of no entries, with and without a comment, is a ZIP file
    // like any other: it opens and extracts nothing.
    const std::string commented = m_scratch + kSep + "commented.zip";
    std::string withComment = pack::BuildZip({});
    withComment[20] = 5;
    WriteFile(commented, withComment + "notes");
    for (const std::string& path : {noEntries, commented}) {
        CListingExtractor extractor(path.c_str(), "setup.exe");
        EXPECT_EQ(OpenError(extractor), "") << path;
        EXPECT_EQ(ExtractInto(extractor, m_target), "") << path;
        EXPECT_EQ(Listed(extractor), std::vector<std::string>{}) << path;
    }
    EXPECT_EQ(ListTree(m_target), std::vector<std::string>{});
}

// The target itself is made before any entry is walked; its error is the
// file error itself, not one passed on from an entry.
TEST_F(ExtractTest, TargetThatCannotBeMadeIsReported)
{
    WriteArchive({Entry("f.txt", "f")});
    const std::string blocker = m_scratch + kSep + "file";
    WriteFile(blocker, "a file where a folder should be");
    const std::string target = blocker + kSep + "out";

    CListingExtractor extractor(m_archive.c_str(), "");
    extractor.Open();
    std::string message;
    try {
        extractor.ExtractAll(target.c_str());
    } catch (const CError& error) {
        message = error.m_message.m_text;
    }
    EXPECT_EQ(message, "Can not open " + target + ".");
    EXPECT_EQ(ListTree(m_scratch), (std::vector<std::string>{"archive.zip", "file"}));
}

// Each refused name ends the extraction with the name as stored, before
// anything is created for it: the scratch folder holds the archive and the
// empty target, nothing else, wherever the name pointed.
TEST_F(ExtractTest, HostileNamesAreRefusedBeforeAnythingIsWritten)
{
    for (const RefusedName& name : RefusedNames()) {
        SCOPED_TRACE(testing::PrintToString(name.stored) + " (" + name.why + ")");
        WriteArchive({Entry(name.stored, "payload"), Entry("after.txt", "after")});
        {
            CListingExtractor extractor(m_archive.c_str(), "");
            extractor.Open();
            EXPECT_EQ(ExtractInto(extractor, m_target), BadFile(name.stored.c_str()));
            EXPECT_EQ(Listed(extractor), std::vector<std::string>{});
        }
        EXPECT_EQ(ListTree(m_scratch), (std::vector<std::string>{"archive.zip", "out/"}));
        std::error_code error;
        fs::remove_all(m_target, error);
    }
}

// "." components lead nowhere: the files land where the names without them
// point, the entry "./" is the target itself, and what the rule refuses
// without the dots is still refused, with the name as stored.
TEST_F(ExtractTest, DotComponentsAreDropped)
{
    WriteArchive({
        Entry("./", "", pack::kMethodStored),
        Entry("./a.txt", "a"),
        Entry("./d/", "", pack::kMethodStored),
        Entry("d/./e/./f.txt", "f"),
        Entry(".\\g.txt", "g"),
    });
    CListingExtractor extractor(m_archive.c_str(), "f.txt");
    extractor.Open();
    ASSERT_EQ(ExtractInto(extractor, m_target), "");
    EXPECT_EQ(Listed(extractor), Destinations({"a.txt", "d/e/f.txt", "g.txt"}));
    EXPECT_EQ(ListTree(m_target), (std::vector<std::string>{"a.txt", "d/", "d/e/", "d/e/f.txt", "g.txt"}));
    EXPECT_EQ(ReadFile(Destination("d/e/f.txt")), "f");
    ASSERT_NE(extractor.FindSetupProgram(), nullptr);
    EXPECT_EQ(std::string(extractor.FindSetupProgram()->m_text), Destination("d/e/f.txt"));

    for (const char* name : {"./../x.txt", "a/.", "./a/..", "./con", "./ "}) {
        SCOPED_TRACE(name);
        WriteArchive({Entry(name, "payload")});
        CListingExtractor refusing(m_archive.c_str(), "");
        refusing.Open();
        EXPECT_EQ(ExtractInto(refusing, m_target), BadFile(name));
    }
}

// A name with the UTF-8 flag must be strict UTF-8, or nothing is written
// for it; a name without the flag keeps its old meaning: bytes natively,
// the system's ANSI code page on Windows (1252 in the tests' Wine prefix),
// whose name then reaches the UTF-8 process converted.
TEST_F(ExtractTest, FlaggedNamesMustBeUtf8AndUnflaggedOnesKeepTheirMeaning)
{
    for (const char* name : {"a\xC0\xAF" "b", "a\xED\xA0\x80", "a\xE6\x97", "a\xF4\x90\x80\x80", "\xFF"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(name)));
        pack::ZipEntry bad = Entry(name, "payload");
        ASSERT_TRUE(bad.markUtf8);
        WriteArchive({bad, Entry("after.txt", "after")});
        CListingExtractor extractor(m_archive.c_str(), "");
        extractor.Open();
        EXPECT_EQ(ExtractInto(extractor, m_target), BadFile(name));
        EXPECT_EQ(ListTree(m_target), std::vector<std::string>{});
    }

    pack::ZipEntry old = Entry("caf\xE9/\xC4rger.txt", "old");
    old.markUtf8 = false;
    pack::ZipEntry utf8 = Entry("Gr\xC3\xB6\xC3\x9F" "e/\xF0\x9F\x98\x80.txt", "new");
    WriteArchive({old, utf8});
    CListingExtractor extractor(m_archive.c_str(), "");
    extractor.Open();
    ASSERT_EQ(ExtractInto(extractor, m_target), "");
#ifdef _WIN32
    const std::string oldName = "caf\xC3\xA9/\xC3\x84rger.txt";
#else
    const std::string oldName = old.name;
#endif
    EXPECT_EQ(Listed(extractor), Destinations({oldName, utf8.name}));
    EXPECT_EQ(ReadFile(Destination(oldName)), "old");
    EXPECT_EQ(ReadFile(Destination(utf8.name)), "new");
}

TEST_F(ExtractTest, ZeroByteInNameIsReportedWithTheTextBeforeIt)
{
    WriteArchive({Entry(std::string("setup.exe\0.txt", 14), "payload")});
    CListingExtractor extractor(m_archive.c_str(), "setup.exe");
    extractor.Open();
    EXPECT_EQ(ExtractInto(extractor, m_target), "File setup.exe is bad or corrupted.");
    EXPECT_EQ(ListTree(m_target), std::vector<std::string>{});
    EXPECT_EQ(extractor.FindSetupProgram(), nullptr);
}

TEST_F(ExtractTest, OrdinaryNamesAreWrittenAsTheyAre)
{
    std::vector<pack::ZipEntry> entries;
    for (const std::string& name : AcceptedNames())
        entries.push_back(Entry(name, "content of " + name));
    WriteArchive(entries);

    CListingExtractor extractor(m_archive.c_str(), "");
    extractor.Open();
    ASSERT_EQ(ExtractInto(extractor, m_target), "");
    EXPECT_EQ(Listed(extractor), Destinations(AcceptedNames()));
    for (const std::string& name : AcceptedNames())
        EXPECT_EQ(ReadFile(Destination(name)), "content of " + name) << name;
    EXPECT_TRUE(IsFile(Destination("a/b")));
    EXPECT_TRUE(IsFile(Destination("folder with space/inner file.txt")));
    EXPECT_TRUE(IsFile(Destination("back/slash.txt")));
}

TEST_F(ExtractTest, NamesTooLongForTheNameBufferAreRefused)
{
    for (size_t length : {kNameBufferSize, kNameBufferSize + 1, kNameBufferSize + 1000}) {
        SCOPED_TRACE(length);
        std::string name(length, 'n');
        name[length / 2] = '/'; // a folder part must not be made either
        WriteArchive({Entry("before.txt", "before"), Entry(name, "payload"), Entry("after.txt", "after")});
        {
            CListingExtractor extractor(m_archive.c_str(), "");
            extractor.Open();
            EXPECT_EQ(ExtractInto(extractor, m_target), kNoInfo);
            EXPECT_EQ(Listed(extractor), Destinations({"before.txt"}));
        }
        EXPECT_EQ(ListTree(m_target), std::vector<std::string>{"before.txt"});
        std::error_code error;
        fs::remove_all(m_target, error);
    }
}

// A name the buffer holds but the system does not take (a path beyond
// MAX_PATH UTF-16 units on Windows; beyond PATH_MAX, or one name beyond
// NAME_MAX, on POSIX) is refused for its name, before any of it is made.
TEST_F(ExtractTest, NamesPastTheSystemsPathLimitAreRefusedForTheirName)
{
    const bool windows = PATH_SEPARATOR == '\\';
    std::vector<std::string> refused, accepted;
    if (windows) {
        refused.push_back("d/" + std::string(300, 'w'));
        std::string japanese;
        for (int i = 0; i < 100; ++i)
            japanese += "\xE3\x83\x87"; // 300 bytes, 100 UTF-16 units
        accepted.push_back("j/" + japanese);
    } else {
        refused.push_back("d/" + std::string(256, 'p'));
        accepted.push_back("d/" + std::string(255, 'p'));
        std::string deep;
        while (deep.size() < 3800)
            deep += std::string(200, 'q') + "/";
        accepted.push_back(deep + "file.txt");
        // Within the name buffer, beyond PATH_MAX once below the target.
        refused.push_back(deep + std::string(250, 'r') + "/" + std::string(20, 's'));
    }
    for (const std::string& name : accepted) {
        SCOPED_TRACE(name.size());
        WriteArchive({Entry(name, "payload")});
        CListingExtractor extractor(m_archive.c_str(), "");
        extractor.Open();
        EXPECT_EQ(ExtractInto(extractor, m_target), "");
        EXPECT_EQ(ReadFile(Destination(name)), "payload");
        std::error_code error;
        fs::remove_all(m_target, error);
    }
    for (const std::string& name : refused) {
        SCOPED_TRACE(name.size());
        WriteArchive({Entry("before.txt", "before"), Entry(name, "payload")});
        CListingExtractor extractor(m_archive.c_str(), "");
        extractor.Open();
        EXPECT_EQ(ExtractInto(extractor, m_target), "File " + name + " is bad or corrupted.");
        EXPECT_EQ(ListTree(m_target), std::vector<std::string>{"before.txt"});
        std::error_code error;
        fs::remove_all(m_target, error);
    }
}

// Methods other than stored and deflate, and encrypted entries, are refused
// before their folder or file is made; the files before them stay.
TEST_F(ExtractTest, UnsupportedEntriesAreRefused)
{
    struct Case {
        const char* what;
        uint16_t method, flags;
    } cases[] = {
        {"bzip2", 12, 0},
        {"lzma", 14, 0},
        {"imploded", 6, 0},
        {"encrypted stored", pack::kMethodStored, 1},
        {"encrypted deflated", pack::kMethodDeflated, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pack::ZipEntry entry = Entry("sub/entry.bin", TextBytes(5000), c.method);
        entry.flags = c.flags;
        if (c.method != pack::kMethodDeflated && c.method != pack::kMethodStored)
            entry.compressed = NoiseBytes(700);
        WriteArchive({Entry("before.txt", "before"), entry, Entry("after.txt", "after")});
        {
            CListingExtractor extractor(m_archive.c_str(), "");
            extractor.Open();
            EXPECT_EQ(ExtractInto(extractor, m_target), kCannotOpenEntry);
            EXPECT_EQ(Listed(extractor), Destinations({"before.txt"}));
        }
        EXPECT_EQ(ListTree(m_target), std::vector<std::string>{"before.txt"});
        std::error_code error;
        fs::remove_all(m_target, error);
    }
}

// Data that does not match its header: the file was opened (and is
// deleted at exit), it is not reported, and no later entry is written.
TEST_F(ExtractTest, DamagedDataEndsTheExtraction)
{
    const std::string data = TextBytes(2 * EXTRACT_BUFFER_SIZE + 5);
    const std::string deflated = pack::Deflate(data, 6);
    const std::string destination = Destination("sub/damaged.bin");

    struct Case {
        const char* what;
        pack::ZipEntry entry;
        std::string message;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, uint16_t method, std::string message) -> pack::ZipEntry& {
        cases.push_back({what, Entry("sub/damaged.bin", data, method), message});
        cases.back().entry.storeWhenLarger = false;
        return cases.back().entry;
    };
    add("deflate stream cut short", pack::kMethodDeflated, kReadError).compressed =
        deflated.substr(0, deflated.size() / 2);
    add("deflate stream of noise", pack::kMethodDeflated, kReadError).compressed = NoiseBytes(4000);
    add("deflated, size larger than the data", pack::kMethodDeflated, kReadError).uncompressedSize =
        uint32_t(data.size() + 1);
    add("stored, size larger than the data", pack::kMethodStored, kReadError).uncompressedSize =
        uint32_t(data.size() + 1);
    add("deflated, size smaller than the data", pack::kMethodDeflated, BadFile(destination))
        .uncompressedSize = uint32_t(data.size() - 1);
    add("deflated, wrong checksum", pack::kMethodDeflated, BadFile(destination)).crc = 0x12345678;
    add("stored, wrong checksum", pack::kMethodStored, BadFile(destination)).crc = 0;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteArchive({Entry("before.txt", "before"), c.entry, Entry("after.txt", "after")});
        {
            CListingExtractor extractor(m_archive.c_str(), "damaged.bin");
            extractor.Open();
            EXPECT_EQ(ExtractInto(extractor, m_target), c.message);
            EXPECT_EQ(Listed(extractor), Destinations({"before.txt"}));
            EXPECT_EQ(extractor.FindSetupProgram(), nullptr);
        }
        EXPECT_EQ(ListTree(m_target), (std::vector<std::string>{"before.txt", "sub/", "sub/damaged.bin"}));
        std::error_code error;
        fs::remove_all(m_target, error);
    }
}

// An entry that needs a folder where an earlier entry wrote a file, or a
// file where an earlier entry made a folder.
TEST_F(ExtractTest, EntriesThatCollideWithEarlierOnesAreReported)
{
    struct Case {
        const char* what;
        std::vector<pack::ZipEntry> entries;
        std::string message;
    } cases[] = {
        {"folder over a file",
         {Entry("f", "file"), Entry("f/inner.txt", "inner")},
         "Can not createtemp directory"},
        {"folder entry over a file", {Entry("f", "file"), Entry("f/", "")}, "Can not createtemp directory"},
        {"file over a folder",
         {Entry("d/inner.txt", "inner"), Entry("d", "file")},
         "Can not open " + Destination("d") + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<pack::ZipEntry> entries = c.entries;
        entries.push_back(Entry("after.txt", "after"));
        WriteArchive(entries);
        {
            CListingExtractor extractor(m_archive.c_str(), "");
            extractor.Open();
            EXPECT_EQ(ExtractInto(extractor, m_target), c.message);
            EXPECT_EQ(Listed(extractor), Destinations({c.entries[0].name}));
        }
        EXPECT_FALSE(IsFile(Destination("after.txt")));
        std::error_code error;
        fs::remove_all(m_target, error);
    }
}

// A central directory that breaks after its first record: the first entry
// is written, then the walk fails.
TEST_F(ExtractTest, BrokenCentralDirectoryEndsTheWalk)
{
    std::string zip = pack::BuildZip({Entry("first.txt", "first"), Entry("second.txt", "second")});
    const size_t endRecord = zip.size() - 22;
    const size_t directory = size_t(uint8_t(zip[endRecord + 16])) | size_t(uint8_t(zip[endRecord + 17])) << 8;
    const size_t secondRecord = directory + 46 + std::strlen("first.txt");
    ASSERT_EQ(zip.substr(secondRecord, 4), "PK\x01\x02");
    zip[secondRecord + 3] = 'X';
    WriteFile(m_archive, zip);

    CListingExtractor extractor(m_archive.c_str(), "");
    extractor.Open();
    EXPECT_EQ(ExtractInto(extractor, m_target), "Can not locate file in ZIP");
    EXPECT_EQ(Listed(extractor), Destinations({"first.txt"}));
    EXPECT_EQ(ListTree(m_target), std::vector<std::string>{"first.txt"});
}

namespace {

// Reads every file when it is reported, to see what a listener would see.
class CReadingExtractor : public CListingExtractor {
public:
    CReadingExtractor(const char* archive) : CListingExtractor(archive, "") {}

    void OnFileExtracted(const CStr& path) override
    {
        m_seen.push_back(ReadFile(path.m_text));
#ifndef _WIN32
        struct stat info;
        m_modes.push_back(stat(path.m_text, &info) == 0 ? info.st_mode & 07777 : ~0u);
#endif
        CListingExtractor::OnFileExtracted(path);
    }

    std::vector<std::string> m_seen;
    std::vector<unsigned> m_modes;
};

} // namespace

TEST_F(ExtractTest, ListenerSeesEveryFileComplete)
{
    // A small file sits in the stream's buffer until it is closed; a large
    // one passes the extraction buffer several times.
    const std::string large = TextBytes(4 * EXTRACT_BUFFER_SIZE + 1);
    pack::ZipEntry tool = Entry("bin/tool", "#!/bin/sh\necho hi\n");
    tool.unixMode = 0100755;
    WriteArchive({Entry("small.txt", "tiny"), Entry("large.txt", large), tool});

    CReadingExtractor extractor(m_archive.c_str());
    extractor.Open();
    ASSERT_EQ(ExtractInto(extractor, m_target), "");
    ASSERT_EQ(extractor.m_seen.size(), 3u);
    EXPECT_EQ(extractor.m_seen[0], "tiny");
    EXPECT_TRUE(SameBytes(extractor.m_seen[1], large));
    EXPECT_EQ(extractor.m_seen[2], tool.data);
    EXPECT_EQ(Listed(extractor), Destinations({"small.txt", "large.txt", "bin/tool"}));
#ifndef _WIN32
    // The permissions are in place by then too.
    ASSERT_EQ(extractor.m_modes.size(), 3u);
    EXPECT_EQ(extractor.m_modes[2], 0755u);
#endif
}

#ifndef _WIN32

// At exit the registry removes every file that the extraction wrote, the
// one of an entry that failed included, and the folders made for them;
// what was there before stays. The extraction runs in a child process that
// then exits, so that the parent sees what the exit left.
TEST_F(ExtractTest, EverythingWrittenIsRemovedAtExit)
{
    pack::ZipEntry damaged = Entry("sub/damaged.txt", "damaged");
    damaged.crc = 1;
    WriteArchive({Entry("a/b/c.txt", "c"), Entry("docs/", ""), Entry("top.txt", "top"), Entry("top.txt", "again"),
                  damaged, Entry("after.txt", "after")});
    fs::create_directory(m_target);
    WriteFile(Destination("keep.txt"), "was here before");

    EXPECT_EXIT(
        {
            int code = 0;
            {
                CListingExtractor extractor(m_archive.c_str(), "");
                extractor.Open();
                if (ExtractInto(extractor, m_target) != BadFile(Destination("sub/damaged.txt")))
                    code = 2;
                else if (!IsFile(Destination("a/b/c.txt")) || !IsFile(Destination("sub/damaged.txt")))
                    code = 3;
            }
            std::exit(code);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(ListTree(m_scratch), (std::vector<std::string>{"archive.zip", "out/", "out/keep.txt"}));
    EXPECT_EQ(ReadFile(Destination("keep.txt")), "was here before");
}

TEST_F(ExtractTest, UnixPermissionBitsAreAppliedWithoutSpecialBits)
{
    mode_t previous = umask(022);
    struct Case {
        const char* name;
        uint32_t stored;
        unsigned expected;
    } cases[] = {
        {"bin/run.sh", 0100755, 0755},
        {"bin/setuid", 0104755, 0755},
        {"bin/setgid-sticky", 0103775, 0775},
        {"private.txt", 0100600, 0600},
        {"readonly.txt", 0100444, 0444},
        {"fat.txt", 0, 0644}, // made on FAT: no bits, the default mode
        {"untyped.sh", 0755, 0755}, // bits without a file type: a regular file
        // Links and other special files are written as regular files holding
        // the entry's data, and take no bits from the entry.
        {"link", 0120777, 0644},
        {"fifo", 0010700, 0644},
    };
    std::vector<pack::ZipEntry> entries;
    for (const Case& c : cases) {
        entries.push_back(Entry(c.name, std::string("data of ") + c.name));
        entries.back().unixMode = c.stored;
    }
    WriteArchive(entries);

    CListingExtractor extractor(m_archive.c_str(), "");
    extractor.Open();
    EXPECT_EQ(ExtractInto(extractor, m_target), "");
    umask(previous);
    for (const Case& c : cases) {
        struct stat info;
        ASSERT_EQ(stat(Destination(c.name).c_str(), &info), 0) << c.name;
        EXPECT_EQ(info.st_mode & 07777, c.expected) << c.name;
    }
    EXPECT_EQ(access(Destination("bin/run.sh").c_str(), X_OK), 0);
    struct stat link;
    ASSERT_EQ(lstat(Destination("link").c_str(), &link), 0);
    EXPECT_TRUE(S_ISREG(link.st_mode));
    EXPECT_EQ(ReadFile(Destination("link")), "data of link");
}

// A real file system too small for the entries: a small tmpfs, when this
// process may mount one (root with the mount capability). The room is
// counted before anything is written.
TEST_F(ExtractTest, FullDiskIsReportedBeforeAnythingIsWritten)
{
    const std::string disk = m_scratch + kSep + "disk";
    fs::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs on " << disk << ": " << strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};

    const std::string target = disk + kSep + "out";
    WriteArchive({Entry("fits.txt", "fits"), Entry("big.bin", NoiseBytes(200 * 1024)), Entry("after.txt", "a")});
    CListingExtractor extractor(m_archive.c_str(), "");
    extractor.Open();
    // Named by the folder that holds the extraction folder, as the stub
    // names its temporary directory.
    EXPECT_EQ(ExtractInto(extractor, target), "Not enough disk space in " + disk + ": 1 MB needed, 0 MB free.");
    EXPECT_TRUE(Listed(extractor).empty());
    EXPECT_FALSE(IsFile(target + kSep + "fits.txt"));
}

#endif

// Writes that fail, on every target, through the system-call table: a
// volume that filled meanwhile says so with what is still needed, any
// other failure names the file; either way the file is not reported and
// nothing after it is written.
TEST_F(ExtractTest, WriteErrorsAreReported)
{
    struct Row {
        FileFailure why;
        bool full;
    };
    for (Row row : {Row{FILE_FAILED, false}, Row{FILE_DISK_FULL, true}}) {
        for (size_t size : {size_t(10), size_t(3 * EXTRACT_BUFFER_SIZE)}) {
            SCOPED_TRACE(std::to_string(size) + (row.full ? " full" : ""));
            WriteArchive({Entry("before.txt", "before"), Entry("full.bin", TextBytes(size)), Entry("after.txt", "a")});
            {
                CListingExtractor extractor(m_archive.c_str(), "");
                extractor.Open();
                // The first write is before.txt's; the next one fails.
                FailCall(CALL_WRITE, 2, row.why);
                std::string message = ExtractInto(extractor, m_target);
                StopCountingCalls();
                if (row.full)
                    EXPECT_EQ(message.find("Not enough disk space in "), 0u) << message;
                else
                    EXPECT_EQ(message, "Can not write to " + Destination("full.bin") + ".");
                EXPECT_EQ(Listed(extractor), Destinations({"before.txt"}));
            }
            EXPECT_FALSE(IsFile(Destination("after.txt")));
            std::error_code error;
            fs::remove_all(m_target, error);
        }
    }
}

