// SPDX-License-Identifier: Zlib
// Names beyond ASCII on both targets: packages whose entries, setup program
// and folders have such names install with exactly those names, from a
// stub folder and a temporary directory that have them too; flagged names
// that are not UTF-8 are refused with their box; names made the old way,
// without the UTF-8 flag, come out as they always did.
#include "StubCase.h"

namespace e2e {
namespace {

// Folders of the stub and of the temporary directory, beyond ASCII.
const char kStubFolder[] = "Paket-\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1-\xE5\x8C\x85";   // Paket-Ωμέγα-包
const char kTempFolder[] = "Temp-\xC3\xBC\x6E\xC3\xAF-\xE4\xB8\xB4\xE6\x97\xB6";            // Temp-ünï-临时

struct NameRow {
    const char* label;
    std::vector<std::string> files;
    std::vector<std::string> programs; // entries holding the setup program
    const char* setupName;             // in the tail
    int started;                       // index into programs
    const char* cwd;                   // relative to the working folder
};

const NameRow kNameRows[] = {
    {"latin",
     {"Gr\xC3\xB6\xC3\x9F" "e.txt", "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e/recette.txt"},
     {"Installation-\xC3\xA9/{S}"}, "{S}", 0, "Installation-\xC3\xA9"},
    {"greek",
     {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC/\xCE\xB1\xCF\x81\xCF\x87\xCE\xB5\xCE\xAF\xCE\xBF.txt"},
     {"\xCE\x95\xCE\xB3\xCE\xBA\xCE\xB1\xCF\x84\xCE\xAC\xCF\x83\xCF\x84\xCE\xB1\xCF\x83\xCE\xB7-{S}"},
     "\xCE\x95\xCE\xB3\xCE\xBA\xCE\xB1\xCF\x84\xCE\xAC\xCF\x83\xCF\x84\xCE\xB1\xCF\x83\xCE\xB7-{S}", 0, ""},
    {"cyrillic",
     {"\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt"},
     {"\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0/\xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0-{S}"},
     "\xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0-{S}", 0,
     "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0"},
    {"cjk",
     {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E/\xE8\xAA\xAC\xE6\x98\x8E.txt", "\xE4\xB8\xAD\xE6\x96\x87/\xE8\xAF\xB4\xE6\x98\x8E.txt"},
     {"\xE5\xAE\x89\xE8\xA3\x85/{S}"}, "\xE5\xAE\x89\xE8\xA3\x85/{S}", 0, ""},
    {"emoji",
     {"\xF0\x9F\x98\x80/\xF0\x9F\x8E\x89.txt"},
     {"\xF0\x9F\x9A\x80{S}"}, "\xF0\x9F\x9A\x80{S}", 0, ""},
    // The match folds only ASCII letters: über- is not Über-.
    {"non_ascii_case",
     {"readme.txt"},
     {"a/\xC3\x9C" "ber-{S}", "b/\xC3\xBC" "ber-{S}"}, "\xC3\xBC" "ber-{S}", 1, "b"},
};

using NameTest = TableTest<NameRow>;

TEST_P(NameTest, InstallsWithExactlyThoseNames)
{
    std::vector<pack::ZipEntry> entries;
    for (const std::string& program : R().programs)
        entries.push_back(ProgramEntry(WithSetupName(program, T().SetupName())));
    for (const std::string& file : R().files)
        entries.push_back(FileEntry(file, "the file " + file + "\n"));
    pack::PackageOptions options;
    options.setupName = WithSetupName(R().setupName, T().SetupName());
    fs::path first = m_ws.Pkg() / kStubFolder / T().FirstVolumeName();
    WritePackage(first, entries, options);
    fs::path temp = m_ws.Tmp() / kTempFolder;
    fs::create_directories(temp);
    m_ws.Seal();

    RunRequest request = Request();
    request.program = first;
    request.tempDir = temp;
    RunResult result = T().Run(request);

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, entries[size_t(R().started)].name, R().cwd, temp);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, NameTest, ::testing::Combine(::testing::ValuesIn(Targets()), ::testing::ValuesIn(kNameRows)),
                         TableNamer());

// Continuation volumes are found beside a first volume in such a folder.
using NameVolumeTest = TargetTest;

TEST_P(NameVolumeTest, VolumesBesideAStubInAFolderBeyondAscii)
{
    pack::PackageOptions options;
    options.setupName = T().SetupName();
    options.volumeSize = StubBytes().size() + 4000; // every volume holds at most this much
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(FileEntry("\xE6\x95\xB0\xE6\x8D\xAE.bin", NoiseBytes(size_t(2 * options.volumeSize), 3))); // 数据.bin
    entries.push_back(ProgramEntry(T().SetupName()));
    std::vector<fs::path> volumes = WritePackage(m_ws.Pkg() / kStubFolder / T().FirstVolumeName(), entries, options);
    ASSERT_GE(volumes.size(), 3u);
    m_ws.Seal();

    RunRequest request = Request();
    request.program = m_ws.Pkg() / kStubFolder / T().FirstVolumeName();
    RunResult result = T().Run(request);

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

// The box names a path beyond ASCII as it is (under Wine: as the relay
// trace shows the text that MessageBoxA got).
TEST_P(NameVolumeTest, TheBoxShowsAPathBeyondAscii)
{
    const std::string guide = "Anleitung-\xC3\xBC/\xC3\x9C" "bersicht.txt"; // Anleitung-ü/Übersicht.txt
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(FileEntry(guide, "no program\n"));
    pack::PackageOptions options;
    options.setupName = guide;
    WritePackage(m_ws.Pkg() / kStubFolder / T().FirstVolumeName(), entries, options);
    fs::path temp = m_ws.Tmp() / kTempFolder;
    fs::create_directories(temp);
    m_ws.Seal();

    RunRequest request = Request();
    request.program = m_ws.Pkg() / kStubFolder / T().FirstVolumeName();
    request.tempDir = temp;
    RunResult result = T().Run(request);

    ExpectBox(result, "Can not execute " + InWork(temp, guide));
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, NameVolumeTest, ::testing::ValuesIn(Targets()), TargetNamer());

struct RefusedRow {
    const char* label;
    const char* name; // stored with the UTF-8 flag
};

const RefusedRow kRefusedRows[] = {
    {"overlong_slash", "a\xC0\xAF" "b.txt"},
    {"lone_surrogate", "a\xED\xA0\x80" "b.txt"},
    {"truncated", "a\xE6\x97.txt"},
    {"past_10FFFF", "a\xF4\x90\x80\x80" "b.txt"},
};

using RefusedNameTest = TableTest<RefusedRow>;

TEST_P(RefusedNameTest, FlaggedNameThatIsNotUtf8)
{
    pack::ZipEntry bad = FileEntry(R().name, "never written\n");
    ASSERT_TRUE(bad.markUtf8);
    std::vector<pack::ZipEntry> entries{bad, ProgramEntry(T().SetupName())};
    for (const pack::ZipEntry& entry : SamplePayload())
        entries.push_back(entry);
    pack::PackageOptions options;
    options.setupName = T().SetupName();
    WritePackage(FirstVolume(), entries, options);
    m_ws.Seal();

    RunResult result = T().Run(Request());

    ExpectBox(result, Quote(std::string("File ") + R().name + " is bad or corrupted."));
    EXPECT_FALSE(fs::exists(ReportPath())) << "nothing may start";
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, RefusedNameTest,
                         ::testing::Combine(::testing::ValuesIn(Targets()), ::testing::ValuesIn(kRefusedRows)),
                         TableNamer());

// Packages made before the UTF-8 flag: names with bytes beyond ASCII and
// no flag. Natively they stay the bytes they are; on Windows they are read
// in the system's ANSI code page (1252 in the tests' Wine prefix), as the
// ANSI calls read them when the process had that code page, so the files
// get the names they always got. The setup name in the tail matches them
// as before.
struct OldName {
    std::string stored;  // the entry's bytes, without the flag
    std::string windows; // the name on Windows, as UTF-8
};

TEST_P(NameVolumeTest, NamesWithoutTheFlagComeOutAsBefore)
{
    const std::string setup = T().SetupName();
    const std::vector<OldName> names = {
        {"caf\xE9.txt", "caf\xC3\xA9.txt"},                                  // café in 1252
        {"Gr\xC3\xB6\xC3\x9F" "e.txt", "Gr\xC3\x83\xC2\xB6\xC3\x83\xC5\xB8" "e.txt"}, // UTF-8 bytes read as 1252
        {"\xC4rger/x.txt", "\xC3\x84rger/x.txt"},                          // Ärger in 1252
    };
    const OldName program = {"Ma\xDF-" + setup, "Ma\xC3\x9F-" + setup};    // Maß-
    bool windows = T().Kind() == TargetKind::Windows;

    std::vector<pack::ZipEntry> entries;
    std::vector<pack::ZipEntry> expected;
    for (const OldName& name : names) {
        entries.push_back(FileEntry(name.stored, "data of " + name.stored));
        expected.push_back(FileEntry(windows ? name.windows : name.stored, "data of " + name.stored));
    }
    entries.push_back(ProgramEntry(program.stored));
    expected.push_back(ProgramEntry(windows ? program.windows : program.stored));
    for (pack::ZipEntry& entry : entries)
        entry.markUtf8 = false;
    pack::PackageOptions options;
    options.setupName = program.stored;
    WritePackage(FirstVolume(), entries, options);
    m_ws.Seal();

    RunResult result = T().Run(Request());

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), expected, expected.back().name, "", m_ws.Tmp());
    ExpectNothingLeft();
}

// An old package made from a UTF-8 file system: entry and tail hold the
// same UTF-8 bytes without the flag; the setup program is still found.
TEST_P(NameVolumeTest, OldSetupNameOfUtf8BytesWithoutTheFlag)
{
    const std::string stored = "Gr\xC3\xB6\xC3\x9F" "e-" + T().SetupName();
    pack::ZipEntry program = ProgramEntry(stored);
    program.markUtf8 = false;
    pack::PackageOptions options;
    options.setupName = stored;
    WritePackage(FirstVolume(), {program}, options);
    m_ws.Seal();

    RunResult result = T().Run(Request());

    ExpectNoBox(result);
    std::string name = T().Kind() == TargetKind::Windows
                           ? "Gr\xC3\x83\xC2\xB6\xC3\x83\xC5\xB8" "e-" + T().SetupName()
                           : stored;
    pack::ZipEntry seen = ProgramEntry(name);
    ExpectInstalled(ReadSetupReport(ReportPath()), {seen}, name, "", m_ws.Tmp());
    ExpectNothingLeft();
}

// Double-byte code pages, where a character's trail byte may be the byte
// of '\\' or '|': unflagged names in the system's code page 932 or 936
// (Wine takes it from the locale) come out as those characters, never
// split at the trail byte into folders or refused; natively the same
// names, as flagged UTF-8, install as they are.
struct CodePageName {
    const char* stored; // in the row's code page
    const char* utf8;
};

struct CodePageRow {
    const char* label;
    const char* locale;
    std::vector<CodePageName> names;
};

const CodePageRow kCodePageRows[] = {
    {"cp932",
     "ja_JP.UTF-8",
     {
         {"\x83\x8C\x83|\x81[\x83g.txt", "\xE3\x83\xAC\xE3\x83\x9D\xE3\x83\xBC\xE3\x83\x88.txt"}, // レポート.txt
         {"\x83" "f\x81[\x83^\x95\\/a.txt", "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\xE8\xA1\xA8/a.txt"}, // データ表/a.txt
         {"\x8F\\/b.txt", "\xE5\x8D\x81/b.txt"},                                                 // 十/b.txt
         {"\x97\\\x92\xE8.txt", "\xE4\xBA\x88\xE5\xAE\x9A.txt"},                                 // 予定.txt
     }},
    {"cp936",
     "zh_CN.UTF-8",
     {
         {"\x81\\/a.txt", "\xE4\xB9\x97/a.txt"},                    // 乗/a.txt
         {"\x83|.txt", "\xE5\x84\x84.txt"},                          // 億.txt
         {"\x82\\/\x82|.txt", "\xE4\xBF\x93/\xE5\x80\x88.txt"}, // 俓/倈.txt
     }},
};

using CodePageTest = TableTest<CodePageRow>;

TEST_P(CodePageTest, TrailBytesAreNoSeparators)
{
    bool windows = T().Kind() == TargetKind::Windows;
    std::vector<pack::ZipEntry> entries = {ProgramEntry(T().SetupName())};
    std::vector<pack::ZipEntry> expected = entries;
    for (const CodePageName& name : R().names) {
        pack::ZipEntry entry = FileEntry(windows ? name.stored : name.utf8, std::string("data of ") + name.utf8);
        entry.markUtf8 = !windows;
        entries.push_back(entry);
        expected.push_back(FileEntry(name.utf8, entry.data));
    }
    pack::PackageOptions options;
    options.setupName = T().SetupName();
    WritePackage(FirstVolume(), entries, options);
    m_ws.Seal();

    std::vector<std::pair<std::string, std::string>> env;
    if (windows)
        env.emplace_back("LC_ALL", R().locale);
    RunResult result = T().Run(Request({}, env));

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), expected, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, CodePageTest, ::testing::ValuesIn(TargetRows(kCodePageRows)), TableNamer());

} // namespace
} // namespace e2e
