// SPDX-License-Identifier: Zlib
// Names beyond ASCII in mkpackage: stored as UTF-8 with flag bit 11 in the
// local header and the central directory alike, file names that are not
// UTF-8 refused by name, --list showing what the stub would use, and an
// input ZIP taken byte for byte whatever its names.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeStub.h"
#include "PackageLayout.h"
#include "ToolCase.h"
#include "ZipWriter.h"
#include "harness/FileTree.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"

namespace tooltest {

using namespace sfxtest;
namespace {

uint16_t Get16(const std::string& data, size_t offset)
{
    return uint16_t(uint8_t(data[offset]) | uint8_t(data[offset + 1]) << 8);
}

uint32_t Get32(const std::string& data, size_t offset)
{
    return uint32_t(Get16(data, offset)) | uint32_t(Get16(data, offset + 2)) << 16;
}

// One entry as the archive's two headers hold it.
struct StoredName {
    std::string name;
    uint16_t centralFlags = 0;
    uint16_t localFlags = 0;
    std::string localName;
};

// The entries of a whole archive, read from its end record on.
std::vector<StoredName> ReadNames(const std::string& zip)
{
    size_t end = zip.rfind(std::string("PK\5\6", 4));
    if (end == std::string::npos)
        throw std::runtime_error("no end record");
    size_t count = Get16(zip, end + 10);
    size_t at = Get32(zip, end + 16);
    std::vector<StoredName> names;
    for (size_t i = 0; i < count; ++i) {
        if (Get32(zip, at) != 0x02014b50)
            throw std::runtime_error("no central record");
        StoredName stored;
        stored.centralFlags = Get16(zip, at + 8);
        size_t nameLength = Get16(zip, at + 28);
        stored.name = zip.substr(at + 46, nameLength);
        size_t local = Get32(zip, at + 42);
        if (Get32(zip, local) != 0x04034b50)
            throw std::runtime_error("no local header");
        stored.localFlags = Get16(zip, local + 6);
        stored.localName = zip.substr(local + 30, Get16(zip, local + 26));
        names.push_back(stored);
        at += 46 + nameLength + Get16(zip, at + 30) + Get16(zip, at + 32);
    }
    return names;
}

class NamesTest : public ToolCase {
protected:
    void SetUp() override
    {
        ToolCase::SetUp();
        m_stub = m_scratch.Path() + "/stub";
        WriteFile(m_stub, FakeStub(500), 0755);
        m_source = m_scratch.Make("source");
        m_package = m_scratch.Make("out") + "/package.bin";
    }

    std::string m_stub, m_source, m_package;
};

TEST_F(NamesTest, NamesBeyondAsciiAreStoredAsUtf8WithTheFlagInBothHeaders)
{
    const std::string setup = "\xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0"; // Установка
    const std::vector<std::string> files = {
        "Gr\xC3\xB6\xC3\x9F" "e.txt",                       // Größe.txt
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E/\xE8\xAA\xAC\xE6\x98\x8E.txt", // 日本語/説明.txt
        "\xF0\x9F\x98\x80.txt",                              // 😀.txt
        "plain/readme.txt",
        setup,
    };
    for (const std::string& name : files)
        WriteFile(m_source + "/" + name, name, name == setup ? 0755 : 0644);
    ChildResult made = Tool({"-q", "--stub", m_stub, "--setup", setup, "-o", m_package, m_source});
    ASSERT_EQ(made.code, 0) << made.err;

    PackageLayout layout = ReadPackage(m_package);
    EXPECT_EQ(layout.setupName, setup) << "the tail holds the setup name's UTF-8 bytes";
    std::vector<StoredName> names = ReadNames(layout.archive);
    ASSERT_EQ(names.size(), files.size());
    for (const StoredName& stored : names) {
        bool beyondAscii = pack::IsBeyondAscii(stored.name);
        EXPECT_EQ((stored.centralFlags & 0x800) != 0, beyondAscii) << stored.name;
        EXPECT_EQ(stored.localFlags, stored.centralFlags) << stored.name;
        EXPECT_EQ(stored.localName, stored.name);
        EXPECT_NE(std::find(files.begin(), files.end(), stored.name), files.end()) << stored.name;
    }

    // The other readers take the flag and give the names back as they were.
    EXPECT_EQ(CheckPackageArchive(m_package, SnapshotTree(m_source)), "");

    ChildResult verified = Tool({"--verify", "--list", m_package});
    ASSERT_EQ(verified.code, 0) << verified.err;
    for (const std::string& name : files)
        EXPECT_NE(verified.out.find(name + "\t"), std::string::npos) << name << " in\n" << verified.out;
    EXPECT_NE(verified.out.find("setup program '" + setup + "'"), std::string::npos) << verified.out;
}

TEST_F(NamesTest, FileNamesThatAreNotUtf8AreRefusedByName)
{
    WriteFile(m_source + "/ok.txt", "ok");
    WriteFile(m_source + "/sub/caf\xE9.txt", "Latin-1, not UTF-8");
    ChildResult made = Tool({"-q", "--stub", m_stub, "-o", m_package, m_source});
    EXPECT_NE(made.code, 0);
    EXPECT_NE(made.err.find(m_source + "/sub/caf\\xE9.txt: the name is not valid UTF-8"), std::string::npos)
        << made.err;
    EXPECT_FALSE(PathExists(m_package));

    // A folder's name counts as much as a file's.
    std::string other = m_scratch.Make("other");
    WriteFile(other + "/\xC0\xAF" "x/file.txt", "overlong slash in the folder");
    made = Tool({"-q", "--stub", m_stub, "-o", m_package, other});
    EXPECT_NE(made.code, 0);
    EXPECT_NE(made.err.find("\\xC0\\xAFx/file.txt: the name is not valid UTF-8"), std::string::npos) << made.err;
    EXPECT_FALSE(PathExists(m_package));
}

TEST_F(NamesTest, AnInputZipIsTakenByteForByteWhateverItsNames)
{
    // Made the old way: high-bit names without the flag; and one with it.
    std::vector<pack::ZipEntry> entries(3);
    entries[0].name = "caf\xE9.txt";
    entries[0].markUtf8 = false;
    entries[1].name = "\x81\x82/x.txt";
    entries[1].markUtf8 = false;
    entries[2].name = "Gr\xC3\xB6\xC3\x9F" "e.txt";
    for (pack::ZipEntry& entry : entries)
        entry.data = "data of " + entry.name;
    std::string zip = pack::BuildZip(entries);
    std::vector<StoredName> written = ReadNames(zip);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].centralFlags & 0x800, 0);
    EXPECT_EQ(written[1].centralFlags & 0x800, 0);
    EXPECT_EQ(written[2].centralFlags & 0x800, 0x800);
    std::string input = m_scratch.Path() + "/input.zip";
    WriteFile(input, zip);

    ChildResult made = Tool({"-q", "--stub", m_stub, "-o", m_package, input});
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(ReadPackage(m_package).archive, zip);

    // On POSIX the stub takes the bytes of names without the flag as they
    // are; the list shows the bytes that are no UTF-8 as \xNN.
    ChildResult verified = Tool({"--verify", "--list", m_package});
    ASSERT_EQ(verified.code, 0) << verified.err;
    for (const std::string& name : {std::string("caf\\xE9.txt"), std::string("\\x81\\x82/x.txt"), entries[2].name})
        EXPECT_NE(verified.out.find(name + "\t"), std::string::npos) << name;
}

TEST_F(NamesTest, AFlaggedNameThatIsNotUtf8IsWhatTheStubRefuses)
{
    std::vector<pack::ZipEntry> entries(2);
    entries[0].name = "fine.txt";
    entries[1].name = "bad\xC0\xAF.txt";
    entries[1].flags = 0x800;
    std::string input = m_scratch.Path() + "/input.zip";
    WriteFile(input, pack::BuildZip(entries));

    ChildResult made = Tool({"-q", "--stub", m_stub, "-o", m_package, input});
    EXPECT_NE(made.code, 0);
    EXPECT_NE(made.err.find("the stub would refuse this archive:\nFile bad\\xC0\\xAF.txt is bad or corrupted."),
              std::string::npos)
        << made.err;
    EXPECT_FALSE(PathExists(m_package));
}

} // namespace
} // namespace tooltest
