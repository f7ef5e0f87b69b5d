// SPDX-License-Identifier: Zlib
// Archives written by other ZIP tools install exactly as our own do, on
// both targets: ZIP64 extra fields (zip -fz), data descriptors of a
// streamed archive (zip -, Python's zipfile on a pipe), "./" names
// (bsdtar), stored and deflated entries (Python), entries deflated with
// the fixed codes alone (Python over zlib's Z_FIXED), and 7-Zip's writer. The
// packages are made from those archives by mkpackage itself, which must
// take them as the stub does. Beside them, mkpackage's own archives of the
// same folder at every level, zlib's and libdeflate's.
#include "StubCase.h"

#include <cstdlib>

#include "harness/TestFiles.h"

namespace e2e {
namespace {

// The rows of mkpackage's own archives name it as their tool.
const char kOwnArchive[] = "mkpackage";

struct ToolRow {
    const char* label;
    const char* tool;    // the program that must exist, or kOwnArchive
    std::string command; // sh, in the payload folder, writing the archive "$OUT"; mkpackage's options
};

// Python's zipfile over the payload folder: "stored", "deflated",
// "streamed" (deflated into a pipe, so with data descriptors) or "fixed"
// (deflated in blocks of the fixed codes only, which an inflater may build
// for itself rather than carry).
std::string Python(const std::string& method)
{
    bool streamed = method == "streamed";
    return "python3 - " + method + " <<'EOF'" + (streamed ? " | cat > \"$OUT\"" : "") + "\n"
           "import os, sys, zipfile, zlib\n"
           "method = sys.argv[1]\n"
           "compression = zipfile.ZIP_STORED if method == 'stored' else zipfile.ZIP_DEFLATED\n"
           "if method == 'fixed':\n"
           "    zipfile._get_compressor = lambda kind, level=None: zlib.compressobj(6, zlib.DEFLATED, -15, 8, zlib.Z_FIXED)\n"
           "out = sys.stdout.buffer if method == 'streamed' else os.environ['OUT']\n"
           "with zipfile.ZipFile(out, 'w', compression) as archive:\n"
           "    for folder, dirs, files in os.walk('.'):\n"
           "        dirs.sort()\n"
           "        for name in sorted(files):\n"
           "            path = os.path.join(folder, name)\n"
           "            archive.write(path, os.path.relpath(path, '.'))\n"
           "EOF\n";
}

const ToolRow kToolRows[] = {
    {"zip_zip64", "zip", "zip -q -r -fz \"$OUT\" ."},
    {"zip_streamed", "zip", "zip -q -r - . </dev/null | cat > \"$OUT\""},
    {"bsdtar_dot_names", "bsdtar", "bsdtar --format zip -cf \"$OUT\" ."},
    {"python_stored", "python3", Python("stored")},
    {"python_deflated", "python3", Python("deflated")},
    {"python_streamed", "python3", Python("streamed")},
    {"python_fixed_codes", "python3", Python("fixed")},
    {"sevenzip", "7z", "7z a -tzip -bso0 -bsp0 \"$OUT\" ."},
    {"mkpackage_level_0", kOwnArchive, "--level 0"},
    {"mkpackage_level_1", kOwnArchive, "--level 1"},
    {"mkpackage_level_2", kOwnArchive, "--level 2"},
    {"mkpackage_level_3", kOwnArchive, "--level 3"},
    {"mkpackage_level_4", kOwnArchive, "--level 4"},
    {"mkpackage_level_5", kOwnArchive, "--level 5"},
    {"mkpackage_level_6", kOwnArchive, "--level 6"},
    {"mkpackage_level_7", kOwnArchive, "--level 7"},
    {"mkpackage_level_8", kOwnArchive, "--level 8"},
    {"mkpackage_level_9", kOwnArchive, "--level 9"},
    {"mkpackage_level_10", kOwnArchive, "--level 10"},
    {"mkpackage_level_11", kOwnArchive, "--level 11"},
    {"mkpackage_level_12", kOwnArchive, "--level 12"},
};

bool HaveTool(const char* tool)
{
    std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

std::string ShellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs command with sh in folder, with "$OUT" set to out; its exit code.
int RunIn(const fs::path& folder, const fs::path& out, const std::string& command)
{
    std::string line = "cd " + ShellQuote(folder.string()) + " && OUT=" + ShellQuote(out.string()) +
                       " && export OUT && " + command;
    return std::system(line.c_str());
}

// The mkpackage command that makes the package first of source (a ZIP file
// or a folder), with the options (words for sh) given.
std::string MakePackage(const fs::path& stub, const std::string& setupName, const fs::path& first,
                        const fs::path& source, const std::string& options = "")
{
    return ShellQuote(SFX_E2E_MKPACKAGE) + " " + options + " --setup " + ShellQuote(setupName) + " --stub " +
           ShellQuote(stub.string()) + " -o " + ShellQuote(first.string()) + " " + ShellQuote(source.string()) +
           " >/dev/null 2>&1";
}

// Writes the files of entries below folder, with their modes.
void WriteTree(const fs::path& folder, const std::vector<pack::ZipEntry>& entries)
{
    for (const pack::ZipEntry& entry : entries) {
        if (entry.name.back() == '/')
            continue; // not every tool keeps an empty folder: the report holds files
        fs::create_directories((folder / entry.name).parent_path());
        WriteFile(folder / entry.name, entry.data, entry.unixMode & 0777);
    }
}

using ForeignArchiveTest = TableTest<ToolRow>;

TEST_P(ForeignArchiveTest, InstallsTheSameTreeAndBytes)
{
    bool own = std::string(R().tool) == kOwnArchive;
    if (!own && !HaveTool(R().tool))
        GTEST_SKIP() << R().tool << " is not installed";
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(ProgramEntry(T().SetupName()));
    entries.push_back(FileEntry("data/large.bin", NoiseBytes(300000, 11)));
    entries.push_back(FileEntry("data/text.txt", sfxtest::TextBytes(200000)));

    fs::path payload = m_ws.Out() / "payload";
    WriteTree(payload, entries);
    fs::path archive = m_ws.Out() / "foreign.zip";
    std::string make;
    if (own) {
        make = MakePackage(T().Stub(), T().SetupName(), FirstVolume(), payload, R().command);
    } else {
        ASSERT_EQ(RunIn(payload, archive, R().command), 0) << R().command;
        make = MakePackage(T().Stub(), T().SetupName(), FirstVolume(), archive);
    }
    ASSERT_EQ(RunIn(m_ws.Out(), archive, make), 0) << make;
    m_ws.Seal();

    RunResult result = T().Run(Request());
    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

using ForeignDamageTest = TargetTest;

// The library that takes the ZIP64 placeholder for an entry's size checks
// no CRC of its own: a changed byte of such an entry must still be found.
TEST_P(ForeignDamageTest, ChangedByteOfAZip64EntryIsFound)
{
    if (!HaveTool("zip"))
        GTEST_SKIP() << "zip is not installed";
    const std::string data = "a stored entry with its size in a Zip64 extra field\n";
    fs::path payload = m_ws.Out() / "payload";
    WriteTree(payload, {FileEntry("data.txt", data)});
    fs::path archive = m_ws.Out() / "foreign.zip";
    ASSERT_EQ(RunIn(payload, archive, "zip -q -0 -fz \"$OUT\" data.txt"), 0);
    std::string bytes = ReadFile(archive);
    size_t at = bytes.find(data);
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'A';
    WriteFile(archive, bytes);
    // mkpackage refuses it as the stub does; the package is then made
    // without its check.
    EXPECT_NE(RunIn(m_ws.Out(), archive, MakePackage(T().Stub(), "data.txt", FirstVolume(), archive)), 0);
    ASSERT_FALSE(fs::exists(FirstVolume()));

    pack::PackageOptions options;
    pack::WritePackage(T().Stub().string(), archive.string(), FirstVolume().string(), options);
    m_ws.Seal();
    RunResult result = T().Run(Request());
    ExpectBox(result, Quote("File ") + InWork(m_ws.Tmp(), "data.txt") + Quote(" is bad or corrupted."));
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, ForeignDamageTest, ::testing::ValuesIn(Targets()), TargetNamer());

INSTANTIATE_TEST_SUITE_P(E2e, ForeignArchiveTest,
                         ::testing::Combine(::testing::ValuesIn(Targets()), ::testing::ValuesIn(kToolRows)),
                         TableNamer());

} // namespace
} // namespace e2e
