// SPDX-License-Identifier: Zlib
#include "StubCase.h"

#include <cstdio>
#include <regex>

namespace e2e {

// Builds packages around a real stub, prepares their runs and judges the outcome. A case picks its
// target with UseTarget first, since T() supplies the stub, the setup program and the path rules
// used afterwards. It then writes a first volume, through the packaging code or cut by hand, fills
// a run request and hands the parsed result and report to the Expect methods. The working folder's
// exact name is not known in advance, so paths are matched as regular expressions: the known parts
// quoted, the rest covered by these patterns.
const char kWorkPattern[] = "s[0-9a-v]+\\.[0-9a-v]*tmp";
// At least one character must follow the s, while the part between the dot and zip may be empty:
// s3f.zip and s3f.2zip match, s.zip does not.
const char kArchivePattern[] = "s[0-9a-v]+\\.[0-9a-v]*zip";

const char* TargetName(TargetKind kind)
{
    return kind == TargetKind::Native ? "Native" : "Windows";
}

std::string Quote(const std::string& literal)
{
    std::string out;
    for (char c : literal) {
        // A backslash goes before each character special to a regex, so a.b becomes a\.b and the
        // separators of a Wine path stay literal.
        if (strchr("\\^$.|?*+()[]{}", c))
            out += '\\';
        out += c;
    }
    return out;
}

std::string WithSetupName(const std::string& text, const std::string& setupName)
{
    std::string upper = setupName;
    for (char& c : upper)
        c = char(toupper(static_cast<unsigned char>(c)));
    std::string out = text;
    // Each search starts again at the front of the text, so the setup name must not contain a
    // marker itself, or the loop would not end.
    for (auto [key, value] : {std::pair<std::string, std::string>{"{S}", setupName}, {"{U}", upper}})
        for (size_t pos; (pos = out.find(key)) != std::string::npos;)
            out.replace(pos, key.size(), value);
    return out;
}

std::vector<pack::ZipEntry> SamplePayload()
{
    std::vector<pack::ZipEntry> entries{
        FileEntry("readme.txt", "Read me first.\n"),
        FileEntry("docs/guide.txt", std::string(4000, 'g') + "\nend of guide\n"),
        FileEntry("docs/deep/notes.txt", "Notes, three folders down.\n"),
        FileEntry("empty.txt", ""),
        FileEntry("data/blob.bin", NoiseBytes(3000, 7)),
    };
    // The trailing slash marks a folder, which ExpectInstalled relies on to skip it; 040755 is the
    // Unix directory type with rwxr-xr-x.
    pack::ZipEntry folder = FileEntry("emptydir/", "", 040755);
    folder.method = pack::kMethodStored;
    entries.push_back(folder);
    return entries;
}

void StubCase::UseTarget(TargetKind kind)
{
    // Must come before any use of T(), which dereferences this optional without a check.
    m_target.emplace(kind);
    std::string missing = m_target->Missing();
    // The Windows stub comes from another build tree: without it, the
    // Windows cases say so and skip.
    if (kind == TargetKind::Windows && !missing.empty())
        GTEST_SKIP() << TargetName(kind) << " target: " << missing;
    // A fatal failure or a skip during SetUp keeps GoogleTest from running the test body, so no
    // case goes on without its binaries.
    ASSERT_TRUE(missing.empty()) << TargetName(kind) << " target: " << missing;
}

pack::ZipEntry StubCase::ProgramEntry(const std::string& name) const
{
    // 0100755 is a regular file with execute permission, which the extracted program needs on
    // POSIX.
    return FileEntry(name, ReadFile(T().SetupProgram()), 0100755);
}

std::string StubCase::StubBytes() const
{
    return ReadFile(T().Stub());
}

std::vector<fs::path> StubCase::WritePackage(const fs::path& first, const std::vector<pack::ZipEntry>& entries,
                                             const pack::PackageOptions& options, const fs::path& stub)
{
    fs::path archive = m_ws.Out() / "archive.zip";
    WriteFile(archive, Archive(entries));
    fs::create_directories(first.parent_path());
    std::vector<std::string> written =
        pack::WritePackage((stub.empty() ? T().Stub() : stub).string(), archive.string(), first.string(), options);
    fs::remove(archive);
    // The first path returned is dropped, leaving the continuation volumes; the list must
    // therefore hold at least one path.
    return std::vector<fs::path>(written.begin() + 1, written.end());
}

std::vector<pack::ZipEntry> StubCase::WriteSamplePackage(const std::string& setupName)
{
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(ProgramEntry(setupName));
    pack::PackageOptions options;
    options.setupName = setupName;
    WritePackage(FirstVolume(), entries, options);
    // The program entry is included, so the list can serve directly as the expected files in
    // ExpectInstalled.
    return entries;
}

void StubCase::WriteFirstVolume(const fs::path& first, const std::string& tail) const
{
    WriteFile(first, StubBytes() + tail, 0755);
}

std::vector<fs::path> StubCase::WriteSplit(const fs::path& first, const std::string& setupName,
                                           const std::string& prefix, const std::string& archive,
                                           const std::vector<size_t>& pieces) const
{
    // An empty list of pieces throws here; a first piece larger than the archive is cut to its
    // size.
    size_t offset = std::min(pieces.at(0), archive.size());
    // The tail is given the size of the whole archive, though only the first piece follows it in
    // this file.
    WriteFirstVolume(first, pack::BuildTail(setupName, prefix, uint32_t(archive.size()), archive.substr(0, offset)));
    std::vector<fs::path> volumes;
    for (size_t i = 1; i < pieces.size() && offset < archive.size(); ++i) {
        // With 1000 bytes and pieces 300, 400, 100, the first volume holds 300, volume 1 holds 400
        // and volume 2 the remaining 300. The loop stops early once the archive is used up, so no
        // empty volume is written.
        size_t size = i + 1 == pieces.size() ? archive.size() - offset : std::min(pieces[i], archive.size() - offset);
        volumes.push_back(VolumeName(first, prefix, int(i)));
        WriteFile(volumes.back(), archive.substr(offset, size));
        offset += size;
    }
    return volumes;
}

RunRequest StubCase::Request(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& env) const
{
    RunRequest request;
    request.program = FirstVolume();
    request.tempDir = m_ws.Tmp();
    request.logDir = m_ws.Out();
    request.cwd = m_ws.Cwd();
    request.args = args;
    request.env = env;
    // Added last, so that it wins over a setting of the same name from the caller when Start
    // copies the list in order.
    request.env.emplace_back("SFX_SETUP_REPORT", T().HostPath(ReportPath()));
    return request;
}

std::string StubCase::WorkPattern(const fs::path& tempDir) const
{
    // Only the folder and separator are quoted; the work pattern must stay a live regex.
    return Quote(T().HostPath(tempDir) + T().Separator()) + kWorkPattern;
}

std::string StubCase::InWork(const fs::path& tempDir, const std::string& relative) const
{
    // Separators are converted before quoting, so under Wine docs/a.txt ends up as \\docs\\a\.txt.
    return WorkPattern(tempDir) + Quote(std::string(1, T().Separator()) + T().HostName(relative));
}

void StubCase::ExpectBox(const RunResult& result, const std::string& pattern) const
{
    EXPECT_EQ(result.exitCode, 1) << result.Describe();
    // Fatal, because the lines below read the first box.
    ASSERT_EQ(result.boxes.size(), 1u) << "expected one box matching: " << pattern << "\n" << result.Describe();
    const Box& box = result.boxes[0];
    EXPECT_FALSE(box.truncated) << result.Describe();
    // regex_match needs the pattern to cover the whole text, not just a part of it.
    EXPECT_TRUE(std::regex_match(box.text, std::regex(pattern)))
        << "box text:\n  " << box.text << "\ndoes not match:\n  " << pattern << "\n" << result.Describe();
    // Natively the parser fills in caption and style itself, so these two checks tell something
    // only under Wine.
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.style, 0x10u) << "MB_OK | MB_ICONERROR";
    EXPECT_FALSE(box.hasOwner);
    if (T().Kind() == TargetKind::Native) {
        // Rebuilds all of stderr from the parsed box, escapes included, so any extra output fails
        // the case.
        EXPECT_EQ(result.errors, "Error: " + TerminalForm(box.text) + "\n") << "nothing else on stderr";
    }
}

void StubCase::ExpectNoBox(const RunResult& result) const
{
    EXPECT_EQ(result.exitCode, 1) << result.Describe();
    EXPECT_TRUE(result.boxes.empty()) << result.Describe();
    // Under Wine an empty box list proves nothing unless the relay trace was active; natively this
    // flag keeps its default of true.
    EXPECT_TRUE(result.traced) << result.Describe();
    if (T().Kind() == TargetKind::Native) {
        EXPECT_EQ(result.errors, "") << "nothing on stderr";
    }
}

void StubCase::ExpectNothingLeft() const
{
    std::string changes = m_ws.Changes();
    EXPECT_EQ(changes, "") << "the run left or changed files in " << m_ws.Root();
}

void StubCase::ExpectInstalled(const SetupReport& report, const std::vector<pack::ZipEntry>& entries,
                               const std::string& programEntry, const std::string& cwdRelative,
                               const fs::path& tempDir) const
{
    // Fatal, since without a report every later comparison would be meaningless.
    ASSERT_TRUE(report.exists) << "the setup program did not run";
    EXPECT_EQ(report.runs, 1) << report.text;
    EXPECT_TRUE(report.complete) << "the stub ended before its setup program:\n" << report.text;
    EXPECT_TRUE(std::regex_match(report.program, std::regex(InWork(tempDir, programEntry))))
        << "program " << report.program << ", expected " << programEntry;
    std::string cwd = cwdRelative.empty() ? WorkPattern(tempDir) : InWork(tempDir, cwdRelative);
    EXPECT_TRUE(std::regex_match(report.cwd, std::regex(cwd))) << "cwd " << report.cwd << ", expected " << cwd;
    // The one argument is the program's own name.
    EXPECT_EQ(report.argc, 1) << report.text;

    sfxtest::Tree expected;
    std::string prefix = cwdRelative.empty() ? "" : cwdRelative + "/";
    // With cwdRelative docs, docs/deep/notes.txt is expected as deep/notes.txt and readme.txt is
    // left out. Folder entries are skipped, so only files are compared.
    for (const pack::ZipEntry& entry : entries)
        if (entry.name.back() != '/' && entry.name.compare(0, prefix.size(), prefix) == 0)
            expected[entry.name.substr(prefix.size())] = sfxtest::TreeItem::MakeFile(entry.data);
    sfxtest::Tree found = report.files;
    // The temporary archive lies in the working folder itself, so it is in view only when the
    // program starts there. It is counted and removed before the comparison, as it is not among
    // the packed entries.
    if (cwdRelative.empty()) {
        int archives = 0;
        for (auto it = found.begin(); it != found.end();)
            if (std::regex_match(it->first, std::regex(kArchivePattern))) {
                ++archives;
                // erase returns the next valid iterator, so the loop must not advance again here.
                it = found.erase(it);
            } else {
                ++it;
            }
        EXPECT_EQ(archives, 1) << "the temporary archive beside the extracted files\n" << report.text;
    }
    // Equality works both ways: a missing file, an extra one or different contents fails.
    EXPECT_TRUE(found == expected) << "the files found differ from those packed:\n" << report.text;
}

} // namespace e2e
