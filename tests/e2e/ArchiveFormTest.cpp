// SPDX-License-Identifier: Zlib
// Archives in forms that other tools write, built byte by byte here, on
// both targets: the stub installs or refuses each one as the ZIP format
// and the entry-name rule say, and mkpackage, packing the same ZIP file
// for that target, accepts exactly what the stub installs.
//   - an empty archive (an end record alone): nothing to extract, no setup
//     program found, nothing started and nothing reported;
//   - ZIP64 end records behind a classic end record that holds 0xFFFF and
//     0xFFFFFFFF in every field;
//   - the Info-ZIP Unicode Path extra field (0x7075): raw names in cp437
//     and Shift JIS come out as the field's UTF-8 name; a field whose CRC
//     is not the raw name's is ignored; the field's name obeys the name
//     rule and the strict UTF-8 check as a flagged name does;
//   - overlapping entries (two directory records sharing one entry's data,
//     a bomb that extracts the same bytes again and again): refused before
//     anything is written.
#include "StubCase.h"
#include "harness/ChildProcess.h"
#include "harness/TestFiles.h"

namespace e2e {
namespace {

// One stored entry as the archive holds it.
struct RawEntry {
    std::string name;         // the raw name bytes
    std::string data;
    uint32_t mode = 0100644;  // kept in the external attributes (made on Unix)
    uint16_t flags = 0;
    std::string extra;        // the central record's extra field (the local header's too)
    int sharesDataOf = -1;    // the index of an earlier entry whose local header this one points to
};

RawEntry Raw(const std::string& name, const std::string& data, const std::string& extra = "", uint32_t mode = 0100644)
{
    RawEntry entry;
    entry.name = name;
    entry.data = data;
    entry.extra = extra;
    entry.mode = mode;
    return entry;
}

void Put16(std::string& out, uint32_t value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void Put64(std::string& out, uint64_t value)
{
    Put32(out, uint32_t(value));
    Put32(out, uint32_t(value >> 32));
}

// The Unicode Path extra field for a raw name: version 1, the CRC-32 of
// the raw name (or crc, when given), the UTF-8 name.
std::string UnicodePath(const std::string& raw, const std::string& utf8, std::optional<uint32_t> crc = std::nullopt)
{
    std::string field;
    Put16(field, 0x7075);
    Put16(field, uint32_t(5 + utf8.size()));
    field += char(1);
    Put32(field, crc ? *crc : Crc32(raw));
    return field + utf8;
}

// A single-disk archive of stored entries; zip64End: the end records of
// ZIP64, behind a classic end record of 0xFFFF and 0xFFFFFFFF alone.
std::string RawArchive(const std::vector<RawEntry>& entries, bool zip64End = false)
{
    std::string archive, directory;
    std::vector<uint32_t> offsets;
    for (const RawEntry& entry : entries) {
        uint32_t offset = uint32_t(archive.size());
        if (entry.sharesDataOf >= 0) {
            offset = offsets.at(size_t(entry.sharesDataOf));
        } else {
            Put32(archive, 0x04034B50);
            Put16(archive, 20);
            Put16(archive, entry.flags);
            Put16(archive, 0);                              // stored
            Put16(archive, 0);                              // 0:00:00
            Put16(archive, (1 << 5) | 1 | ((2020 - 1980) << 9)); // 2020-01-01
            Put32(archive, Crc32(entry.data));
            Put32(archive, uint32_t(entry.data.size()));
            Put32(archive, uint32_t(entry.data.size()));
            Put16(archive, uint32_t(entry.name.size()));
            Put16(archive, uint32_t(entry.extra.size()));
            archive += entry.name + entry.extra + entry.data;
        }
        offsets.push_back(offset);
        Put32(directory, 0x02014B50);
        Put16(directory, (3 << 8) | 30);                    // made on Unix, 3.0
        Put16(directory, 20);
        Put16(directory, entry.flags);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, (1 << 5) | 1 | ((2020 - 1980) << 9));
        Put32(directory, Crc32(entry.data));
        Put32(directory, uint32_t(entry.data.size()));
        Put32(directory, uint32_t(entry.data.size()));
        Put16(directory, uint32_t(entry.name.size()));
        Put16(directory, uint32_t(entry.extra.size()));
        Put16(directory, 0);                                // comment
        Put16(directory, 0);                                // disk
        Put16(directory, 0);                                // internal attributes
        Put32(directory, entry.mode << 16);
        Put32(directory, offset);
        directory += entry.name + entry.extra;
    }
    uint64_t directoryAt = archive.size();
    archive += directory;
    if (zip64End) {
        uint64_t recordAt = archive.size();
        Put32(archive, 0x06064B50);
        Put64(archive, 44);
        Put16(archive, (3 << 8) | 45);
        Put16(archive, 45);
        Put32(archive, 0);
        Put32(archive, 0);
        Put64(archive, entries.size());
        Put64(archive, entries.size());
        Put64(archive, directory.size());
        Put64(archive, directoryAt);
        Put32(archive, 0x07064B50);
        Put32(archive, 0);
        Put64(archive, recordAt);
        Put32(archive, 1);
        Put32(archive, 0x06054B50);
        for (int i = 0; i < 4; ++i)
            Put16(archive, 0xFFFF);
        Put32(archive, 0xFFFFFFFF);
        Put32(archive, 0xFFFFFFFF);
        Put16(archive, 0);
        return archive;
    }
    Put32(archive, 0x06054B50);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, uint32_t(entries.size()));
    Put16(archive, uint32_t(entries.size()));
    Put32(archive, uint32_t(directory.size()));
    Put32(archive, uint32_t(directoryAt));
    Put16(archive, 0);
    return archive;
}

class FormTest;

struct FormRow {
    const char* label;
    // The entries besides the setup program, which comes first.
    std::vector<RawEntry> (*entries)();
    bool zip64End;
    // What the stub makes of them: the installed files' names (UTF-8) in
    // the order of entries, or the name the refusal's box names ("" for
    // the temporary archive itself); a row of no entries installs nothing.
    std::vector<std::string> installed;
    const char* refusedName;
};

const char kCp437Raw[] = "caf\x82.txt";               // é is 0x82 in code page 437
const char kShiftJisRaw[] = "\x93\xFA\x96\x7B/\x8C\xEA.txt"; // 日本/語.txt in Shift JIS

const FormRow kFormRows[] = {
    {"empty_archive", nullptr, false, {}, nullptr},
    {"zip64_end_behind_a_classic_end_of_0xFFFF",
     [] { return std::vector<RawEntry>{Raw("docs/readme.txt", "read me\n"), Raw("data.bin", NoiseBytes(3000))}; },
     true,
     {"docs/readme.txt", "data.bin"},
     nullptr},
    {"unicode_path_cp437",
     [] { return std::vector<RawEntry>{Raw(kCp437Raw, "latte\n", UnicodePath(kCp437Raw, "caf\xC3\xA9.txt"))}; },
     false,
     {"caf\xC3\xA9.txt"},
     nullptr},
    {"unicode_path_shift_jis",
     [] {
         return std::vector<RawEntry>{
             Raw(kShiftJisRaw, "nihongo\n", UnicodePath(kShiftJisRaw, "\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xAA\x9E.txt"))};
     },
     false,
     {"\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xAA\x9E.txt"},
     nullptr},
    {"unicode_path_of_another_name_is_ignored",
     [] { return std::vector<RawEntry>{Raw("plain.txt", "plain\n", UnicodePath("other.txt", "other.txt"))}; },
     false,
     {"plain.txt"},
     nullptr},
    {"unicode_path_obeys_the_name_rule",
     [] { return std::vector<RawEntry>{Raw("evil.txt", "evil\n", UnicodePath("evil.txt", "../evil.txt"))}; },
     false,
     {},
     "../evil.txt"},
    {"unicode_path_must_be_utf8",
     [] { return std::vector<RawEntry>{Raw("bad.txt", "bad\n", UnicodePath("bad.txt", "a\xC0\xAF" "b.txt"))}; },
     false,
     {},
     "a\xC0\xAF" "b.txt"},
    {"overlapping_entries",
     [] {
         RawEntry first = Raw("bomb/a.bin", std::string(20000, 'z'));
         RawEntry second = Raw("bomb/b.bin", first.data);
         second.sharesDataOf = 1; // the setup program is entry 0
         return std::vector<RawEntry>{first, second};
     },
     false,
     {},
     ""},
};

class FormTest : public TableTest<FormRow> {
protected:
    // mkpackage packing archive for the target: its exit code and stderr.
    sfxtest::ChildResult Pack(const fs::path& archive, bool withSetup)
    {
        std::vector<std::string> argv = {SFX_E2E_NATIVE_MKPACKAGE, "-q", "--stub", T().Stub().string(),
                                         "--verify-dir", (m_ws.Out() / "verify").string()};
        if (withSetup) {
            argv.push_back("--setup");
            argv.push_back(T().SetupName());
        }
        argv.push_back("-o");
        argv.push_back((m_ws.Out() / "packed" / T().FirstVolumeName()).string());
        argv.push_back(archive.string());
        fs::create_directories(m_ws.Out() / "packed");
        fs::create_directories(m_ws.Out() / "verify");
        sfxtest::RunOptions options;
        options.logFolder = m_ws.Out().string();
        return sfxtest::RunProgram(argv, options);
    }
};

TEST_P(FormTest, InstallsOrRefusesAsTheFormatSays)
{
    std::vector<RawEntry> entries;
    if (R().entries) {
        entries.push_back(Raw(T().SetupName(), ReadFile(T().SetupProgram()), "", 0100755));
        for (RawEntry& entry : R().entries())
            entries.push_back(entry);
    }
    std::string archive = RawArchive(entries, R().zip64End);
    WriteFirstVolume(FirstVolume(), pack::BuildTail(T().SetupName(), "z", uint32_t(archive.size()), archive));
    WriteFile(m_ws.Out() / "archive.zip", archive);
    m_ws.Seal();

    RunResult result = T().Run(Request());

    sfxtest::ChildResult packed = Pack(m_ws.Out() / "archive.zip", !entries.empty());
    if (R().refusedName) {
        std::string name = R().refusedName;
        std::string archivePath = WorkPattern(m_ws.Tmp()) + Quote(std::string(1, T().Separator())) + kArchivePattern;
        std::string pattern = Quote("File ") + (name.empty() ? archivePath : Quote(name)) + Quote(" is bad or corrupted.");
        ExpectBox(result, pattern);
        EXPECT_FALSE(fs::exists(ReportPath())) << "the setup program ran";
        EXPECT_EQ(packed.code, 1) << "mkpackage packs what the stub refuses: " << packed.err;
    } else if (entries.empty()) {
        ExpectNoBox(result);
        EXPECT_FALSE(fs::exists(ReportPath())) << "a setup program ran";
        EXPECT_EQ(packed.code, 0) << packed.err;
    } else {
        ExpectNoBox(result);
        std::vector<pack::ZipEntry> expected = {FileEntry(T().SetupName(), entries[0].data)};
        for (size_t i = 0; i < R().installed.size(); ++i)
            expected.push_back(FileEntry(R().installed[i], entries[i + 1].data));
        ExpectInstalled(ReadSetupReport(ReportPath().string()), expected, T().SetupName(), "", m_ws.Tmp());
        EXPECT_EQ(packed.code, 0) << "mkpackage refuses what the stub installs: " << packed.err;
    }
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, FormTest, ::testing::ValuesIn(TargetRows(kFormRows)), TableNamer());

} // namespace
} // namespace e2e
