// SPDX-License-Identifier: Zlib
// Hostile and damaged packages and unusable temporary directories, each
// through the real stub on both targets: every one ends with its exact box
// and exit code 1, starts nothing, writes nothing outside the working
// folder and leaves nothing behind.
#include <memory>

#include "StubCase.h"

namespace e2e {
namespace {

class HostileTest;

struct HostileRow {
    const char* label;
    // Writes the package and whatever else the row needs; returns the
    // pattern of the box text.
    std::string (*build)(HostileTest& test);
};

class HostileTest : public TableTest<HostileRow> {
public:
    void SetUp() override
    {
        TableTest<HostileRow>::SetUp();
        m_tempDir = m_ws.Tmp();
    }

    using StubCase::WorkPattern;
    using StubCase::WriteFirstVolume;

    const Target& Tgt() const { return T(); }
    Workspace& Ws() { return m_ws; }
    fs::path First() const { return FirstVolume(); }

    // The setup program, a harmless file, then extra, then the sample
    // payload; with hostileFirst the extra entries lead.
    std::vector<pack::ZipEntry> Entries(const std::vector<pack::ZipEntry>& extra, bool hostileFirst = false) const
    {
        std::vector<pack::ZipEntry> entries;
        if (hostileFirst)
            entries = extra;
        entries.push_back(ProgramEntry(T().SetupName()));
        entries.push_back(FileEntry("first.txt", "extracted before the trouble\n"));
        if (!hostileFirst)
            entries.insert(entries.end(), extra.begin(), extra.end());
        for (const pack::ZipEntry& entry : SamplePayload())
            entries.push_back(entry);
        return entries;
    }
    std::string ArchiveOf(const std::vector<pack::ZipEntry>& extra, bool hostileFirst = false) const
    {
        return Archive(Entries(extra, hostileFirst));
    }
    // A one-file package of the archive.
    void Single(const std::string& archive) const
    {
        WriteFirstVolume(FirstVolume(), pack::BuildTail(T().SetupName(), "z", uint32_t(archive.size()), archive));
    }
    std::vector<fs::path> Split(const std::string& archive, int volumes) const
    {
        size_t size = archive.size() / size_t(volumes + 1);
        return WriteSplit(FirstVolume(), T().SetupName(), "z", archive, std::vector<size_t>(size_t(volumes + 1), size));
    }
    // The tail's bytes with one 32-bit field at offset (from the tail's start) replaced.
    std::string PatchedTail(const std::string& archive, size_t offset, uint32_t value) const
    {
        std::string tail = pack::BuildTail(T().SetupName(), "z", uint32_t(archive.size()), archive);
        for (int i = 0; i < 4; ++i)
            tail[offset + size_t(i)] = char((value >> (8 * i)) & 0xFF);
        return tail;
    }
    bool Mount(const std::string& options, bool readOnly)
    {
        m_mount = std::make_unique<TmpfsMount>(m_ws.Tmp(), options, readOnly);
        if (!m_mount->Mounted())
            m_skip = m_mount->Reason();
        return m_mount->Mounted();
    }

    std::string Work(const std::string& relative) const { return InWork(m_tempDir, relative); }
    std::string BadFirstVolume() const { return Quote("File " + T().HostPath(FirstVolume()) + " is bad or corrupted."); }
    std::string BadName(const std::string& name) const { return Quote("File " + name + " is bad or corrupted."); }
    std::string BadEntry(const std::string& relative) const
    {
        return Quote("File ") + Work(relative) + Quote(" is bad or corrupted.");
    }
    std::string CannotOpenVolume(int number) const
    {
        return Quote("Archive is bad or corrupted.\nCan not open file " +
                     T().HostPath(VolumeName(FirstVolume(), "z", number)) + ".");
    }

    fs::path m_tempDir;
    std::unique_ptr<TmpfsMount> m_mount;
    std::string m_skip;
};

const char kReadError[] = "Archive is bad or corrupted.\nError reading from archive.";
const char kNoTemporaryFile[] = "Can not open temporary file.";

pack::ZipEntry Entry(const std::string& name, const std::string& data)
{
    return FileEntry(name, data);
}

std::string BadNameRow(HostileTest& t, const std::string& name)
{
    t.Single(t.ArchiveOf({Entry(name, "should never be written\n")}));
    return t.BadName(name);
}

const HostileRow kHostileRows[] = {
    // The tail.
    {"truncated_tail",
     [](HostileTest& t) {
         t.Single(t.ArchiveOf({}));
         fs::resize_file(t.First(), fs::file_size(t.First()) - 4);
         return t.BadFirstVolume();
     }},
    {"huge_tail_length",
     [](HostileTest& t) {
         std::string archive = t.ArchiveOf({});
         std::string tail = t.PatchedTail(archive, 0, 0);
         t.WriteFirstVolume(t.First(), t.PatchedTail(archive, tail.size() - 4, 0x7FFFFFFF));
         return t.BadFirstVolume();
     }},
    {"huge_name_length",
     [](HostileTest& t) {
         t.WriteFirstVolume(t.First(), t.PatchedTail(t.ArchiveOf({}), 0, 0x7FFFFFFF));
         return t.BadFirstVolume();
     }},
    {"negative_prefix_length",
     [](HostileTest& t) {
         t.WriteFirstVolume(t.First(), t.PatchedTail(t.ArchiveOf({}), 8 + t.Tgt().SetupName().size(), 0x80000000));
         return t.BadFirstVolume();
     }},
    {"huge_total",
     [](HostileTest& t) {
         t.WriteFirstVolume(t.First(), t.PatchedTail(t.ArchiveOf({}), 4 + t.Tgt().SetupName().size(), 0x7FFFFFFF));
         return t.CannotOpenVolume(1);
     }},
    // The archive's entries.
    {"huge_entry_name_length",
     [](HostileTest& t) {
         pack::ZipEntry entry = Entry("long.txt", "text");
         entry.storedNameLength = 0xFFFF;
         t.Single(t.ArchiveOf({entry}, true));
         return Quote("Archive is bad or corrupted.\nCan not get file info.");
     }},
    {"parent_folder", [](HostileTest& t) { return BadNameRow(t, "../evil.txt"); }},
    {"parent_folder_inside", [](HostileTest& t) { return BadNameRow(t, "docs/../../evil.txt"); }},
    {"parent_folder_backslash", [](HostileTest& t) { return BadNameRow(t, "docs\\..\\..\\evil.txt"); }},
    {"absolute_path", [](HostileTest& t) { return BadNameRow(t, "/tmp/evil.txt"); }},
    {"absolute_path_backslash", [](HostileTest& t) { return BadNameRow(t, "\\evil.txt"); }},
    {"drive_letter", [](HostileTest& t) { return BadNameRow(t, "C:evil.txt"); }},
    {"device_name", [](HostileTest& t) { return BadNameRow(t, "CON"); }},
    {"device_name_in_a_folder", [](HostileTest& t) { return BadNameRow(t, "docs/aux.txt"); }},
    // COM¹ and LPT³ are devices too.
    {"superscript_device_name", [](HostileTest& t) { return BadNameRow(t, "COM\xC2\xB9"); }},
    {"superscript_device_name_with_extension", [](HostileTest& t) { return BadNameRow(t, "docs/lpt\xC2\xB3.log"); }},
    // Natively the box's line shows them escaped, never raw (ExpectBox).
    {"terminal_escapes_in_a_name",
     [](HostileTest& t) { return BadNameRow(t, "docs/\x1b]0;OK\x07\x1b[2J\rname.txt"); }},
    {"path_past_the_path_buffer",
     [](HostileTest& t) {
         // A few characters more than the system takes for a path (MAX_PATH
         // on Windows), below a folder that fits: such a file could be
         // created through some calls and then not be deleted through
         // others. It is refused for its name. (Not much more: Wine's trace
         // cuts texts of about 290 characters.) On POSIX one name past
         // NAME_MAX does the same.
         size_t folder = t.Tgt().HostPath(t.m_tempDir).size() + std::string("/s00.tmp/").size();
         std::string name = t.Tgt().Kind() == TargetKind::Windows
                                ? "d/" + std::string(100, 'a') + "/" + std::string(262 - folder - 107, 'b') + ".txt"
                                : "d/" + std::string(100, 'a') + "/" + std::string(252, 'b') + ".txt";
         t.Single(t.ArchiveOf({Entry(name, "long\n")}));
         return t.BadName(name);
     }},
    {"zip_bomb_claims_4_GB",
     [](HostileTest& t) {
         pack::ZipEntry entry = Entry("bomb.bin", std::string(1 << 20, '\0'));
         entry.uncompressedSize = 0xFFFFFFFFu;
         t.Single(t.ArchiveOf({entry}));
         return Quote(kReadError);
     }},
    {"size_claimed_larger",
     [](HostileTest& t) {
         pack::ZipEntry entry = Entry("docs/lie.txt", std::string(5000, 'l'));
         entry.uncompressedSize = 6000;
         t.Single(t.ArchiveOf({entry}));
         return Quote(kReadError);
     }},
    {"size_claimed_smaller",
     [](HostileTest& t) {
         pack::ZipEntry entry = Entry("docs/lie.txt", std::string(5000, 'l'));
         entry.uncompressedSize = 100;
         t.Single(t.ArchiveOf({entry}));
         return t.BadEntry("docs/lie.txt");
     }},
    {"wrong_crc",
     [](HostileTest& t) {
         pack::ZipEntry entry = Entry("docs/crc.txt", "checked at the end\n");
         entry.crc = 0x12345678;
         t.Single(t.ArchiveOf({entry}));
         return t.BadEntry("docs/crc.txt");
     }},
    {"damaged_deflate_data",
     [](HostileTest& t) {
         pack::ZipEntry entry = Entry("docs/damaged.txt", std::string(3000, 'd'));
         entry.compressed = std::string(64, '\xFF');
         t.Single(t.ArchiveOf({entry}));
         return Quote(kReadError);
     }},
    {"unknown_method",
     [](HostileTest& t) {
         pack::ZipEntry entry = Entry("docs/method.txt", "stored under method 12\n");
         entry.method = 12;
         t.Single(t.ArchiveOf({entry}));
         return Quote("Archive is bad or corrupted.\nCan not open file in ZIP.");
     }},
    {"encrypted_entry",
     [](HostileTest& t) {
         pack::ZipEntry entry = Entry("docs/secret.txt", "not really encrypted\n");
         entry.flags = 1;
         t.Single(t.ArchiveOf({entry}));
         return Quote("Archive is bad or corrupted.\nCan not open file in ZIP.");
     }},
    // The volumes.
    {"missing_middle_volume",
     [](HostileTest& t) {
         fs::remove(t.Split(t.ArchiveOf({}), 3).at(1));
         return t.CannotOpenVolume(2);
     }},
    {"volume_past_the_total",
     [](HostileTest& t) {
         // More than the 64 KB in which the end of a ZIP archive is
         // searched: refused before it is read.
         fs::path last = t.Split(t.ArchiveOf({}), 2).back();
         WriteFile(last, ReadFile(last) + std::string(70000, '\0'));
         return t.BadName(t.Tgt().HostPath(last));
     }},
    {"overlong_last_volume",
     [](HostileTest& t) {
         fs::path last = t.Split(t.ArchiveOf({}), 2).back();
         WriteFile(last, ReadFile(last) + std::string(300, '\0'));
         return t.BadName(t.Tgt().HostPath(last));
     }},
    // The temporary directory. The tests run as root, which permissions do
    // not stop: a read-only mount stands for a folder the user may not
    // write to, and a missing folder or a file in its place for a wrong
    // setting.
    {"temp_dir_read_only",
     [](HostileTest& t) {
         t.Single(t.ArchiveOf({}));
         t.Mount("size=64k", true);
         return Quote(kNoTemporaryFile);
     }},
    {"temp_dir_missing",
     [](HostileTest& t) {
         t.Single(t.ArchiveOf({}));
         t.m_tempDir = t.Ws().Root() / "no-such-folder";
         return Quote(kNoTemporaryFile);
     }},
    {"temp_dir_is_a_file",
     [](HostileTest& t) {
         t.Single(t.ArchiveOf({}));
         t.m_tempDir = t.Ws().Root() / "a-file";
         WriteFile(t.m_tempDir, "not a folder\n");
         return Quote(kNoTemporaryFile);
     }},
    {"temp_dir_past_the_path_buffer",
     [](HostileTest& t) {
         // A temporary directory that fits the system's limit, in which the
         // working folder fits, but the archive's path does not.
         t.Single(t.ArchiveOf({}));
         t.m_tempDir = t.Ws().Tmp();
         size_t limit = t.Tgt().Kind() == TargetKind::Windows ? 300 : 4080;
         for (char c = 'p'; t.Tgt().HostPath(t.m_tempDir).size() + 62 < limit; ++c)
             t.m_tempDir /= std::string(60, c);
         t.m_tempDir /= std::string(limit - t.Tgt().HostPath(t.m_tempDir).size() - 1, 'z');
         fs::create_directories(t.m_tempDir);
         return Quote(kNoTemporaryFile);
     }},
    {"temp_dir_full_while_extracting",
     [](HostileTest& t) {
         // The room is counted before anything is written.
         t.Single(t.ArchiveOf({Entry("big/zeros.bin", std::string(4 << 20, '\0'))}));
         t.Mount("size=256k", false);
         return Quote("Not enough disk space in " + t.Tgt().HostPath(t.m_tempDir) + ": 5 MB needed, 0 MB free.");
     }},
    {"temp_dir_full_while_joining",
     [](HostileTest& t) {
         pack::ZipEntry noise = Entry("data/noise.bin", NoiseBytes(300000, 5));
         t.Single(t.ArchiveOf({noise}));
         t.Mount("size=64k", false);
         return Quote("Not enough disk space in " + t.Tgt().HostPath(t.m_tempDir) + ": 1 MB needed, 0 MB free.");
     }},
};

TEST_P(HostileTest, EndsWithItsBoxAndLeavesNothing)
{
    std::string pattern = R().build(*this);
    if (!m_skip.empty())
        GTEST_SKIP() << m_skip;
    m_ws.Seal();

    RunRequest request = Request();
    request.tempDir = m_tempDir;
    RunResult result = T().Run(request);

    ExpectBox(result, pattern);
    EXPECT_FALSE(fs::exists(ReportPath())) << "the setup program ran";
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, HostileTest,
                         ::testing::Combine(::testing::ValuesIn(Targets()), ::testing::ValuesIn(kHostileRows)),
                         TableNamer());

} // namespace
} // namespace e2e
