// SPDX-License-Identifier: Zlib
// mkpackage.exe under Wine, with the Windows stub beside it, refuses the
// same mistakes as the POSIX tool: each with its exit code and message,
// and with the folder it was given left as it was.
#include "StubCase.h"
#include "harness/ChildProcess.h"
#include "harness/FileTree.h"
#include "harness/TestFiles.h"

namespace e2e {
namespace {

using sfxtest::ChildResult;

// ToolRow names this class in its function pointer, and the class derives from TableTest<ToolRow>,
// so one of the two has to be declared ahead of the other.
class WindowsToolSafetyTest;

// One case of the table. The test calls prepare after SetUp, runs mkpackage.exe with the arguments
// it returns, then compares the exit code and stderr with the other fields.
struct ToolRow {
    const char* label;
    // Adds to the source folder and returns the arguments.
    std::vector<std::string> (*prepare)(WindowsToolSafetyTest& test);
    // Rows with 0 are runs that must succeed, although something in their way must not be followed
    // or deleted.
    int code;
    // An empty string is found in any stderr, so it checks nothing; together with code 0 it also
    // turns off the check of the "mkpackage: " prefix.
    const char* message; // part of stderr
};

// The row functions in kRows are plain lambdas and no members, so whatever they use of the fixture
// has to be public here, by wrappers where needed.
class WindowsToolSafetyTest : public TableTest<ToolRow> {
public:
    void SetUp() override
    {
        TableTest<ToolRow>::SetUp();
        // A skip or a fatal failure in the base only returns from the base's SetUp; without this
        // check the lines below would go on with a target that may not be ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!fs::is_regular_file(SFX_E2E_WINDOWS_MKPACKAGE))
            GTEST_SKIP() << "missing " << SFX_E2E_WINDOWS_MKPACKAGE;
        // The rows build on this layout: setup.exe at the root, and readme.txt only below docs.
        // Moving or renaming either changes what several rows test.
        m_source = m_ws.Out() / "source";
        WriteFile(m_source / "setup.exe", ReadFile(T().SetupProgram()), 0755);
        WriteFile(m_source / "docs/readme.txt", "read me\n");
        // A folder of the user's outside everything mkpackage is given.
        m_victim = m_ws.Out() / "victim";
        // The test reads this text again after the run; the rows that plant links aim them at this
        // folder or this file.
        WriteFile(m_victim / "keep.txt", "the user's own\n");
    }

    // A marker of a killed run of mkpackage.exe under this Wine (its host
    // name is the computer name that Wine gives).
    std::string KilledRunMarker() const
    {
        // The host has to be asked of Wine itself, so cmd runs in the same prefix as the tool
        // will.
        sfxtest::RunOptions options;
        options.environment["WINEPREFIX"] = SFX_E2E_WINEPREFIX;
        options.logFolder = m_ws.Out().string();
        ChildResult name = sfxtest::RunProgram({SFX_E2E_WINE_RUN, "cmd", "/c", "echo %COMPUTERNAME%"}, options);
        // cmd ends its line with CR LF, so the name is cut at the first of either: "BOX\r\n" gives
        // "BOX". Without a line end, find_first_of gives npos and the whole output is kept.
        std::string host = name.out.substr(0, name.out.find_first_of("\r\n"));
        // The pid is the 99999 that the rows put into their folder names; change both together.
        return "mkpackage run\nhost " + host + "\nboot -\npidns -\npid 99999\nstart 1\n";
    }

    // A POSIX symbolic link, which Wine shows as a link or junction (Wine
    // 8 makes no junction with mklink /J).
    static void Link(const fs::path& target, const fs::path& link)
    {
        // The rows link into folders such as dist that may not exist yet, and create_symlink makes
        // no parents.
        fs::create_directories(link.parent_path());
        fs::create_symlink(target, link);
    }

    // A package of the source made by the native tool with the Windows stub.
    std::string NativePackage() const
    {
        fs::path package = m_ws.Out() / "made" / "install.exe";
        sfxtest::RunOptions options;
        options.logFolder = m_ws.Out().string();
        ChildResult made = sfxtest::RunProgram(
            {SFX_E2E_MKPACKAGE, "-q", "--stub", T().Stub().string(), "-o", package.string(), m_source.string()}, options);
        // An ASSERT needs a function that returns void, so a failure is only recorded here and the
        // path is returned all the same.
        EXPECT_EQ(made.code, 0) << made.err;
        return Host(package);
    }

    ChildResult WindowsTool(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv{SFX_E2E_WINE_RUN, SFX_E2E_WINDOWS_MKPACKAGE};
        argv.insert(argv.end(), args.begin(), args.end());
        sfxtest::RunOptions options;
        options.environment["WINEPREFIX"] = SFX_E2E_WINEPREFIX;
        options.logFolder = m_ws.Out().string();
        options.timeoutSeconds = 120;
        // CR LF becomes LF in both streams, so that rows can expect text with plain line ends.
        // After an erase the search goes on at the LF: "a\r\nb" is found at 1 and becomes "a\nb".
        // A lone CR stays.
        ChildResult run = sfxtest::RunProgram(argv, options);
        for (std::string* text : {&run.out, &run.err})
            for (size_t at = text->find("\r\n"); at != std::string::npos; at = text->find("\r\n", at))
                text->erase(at, 1);
        return run;
    }

    std::string Host(const fs::path& path) const { return T().HostPath(path); }
    pack::ZipEntry ProgramEntryFor(const std::string& name) const { return ProgramEntry(name); }
    std::string Out() const { return Host(FirstVolume()); }
    std::string Zip(const std::vector<pack::ZipEntry>& entries) const
    {
        // The name is fixed, so a row can use one such archive.
        fs::path zip = m_ws.Out() / "given.zip";
        WriteFile(zip, Archive(entries));
        return Host(zip);
    }

    fs::path OutDir() const { return m_ws.Out(); }
    fs::path TmpDir() const { return m_ws.Tmp(); }
    fs::path StubFile() const { return T().Stub(); }

    fs::path m_source, m_victim;
};

const ToolRow kRows[] = {
    {"output_over_a_file_of_the_input",
     [](WindowsToolSafetyTest& t) {
         // The output is a file of the input itself; the comparison of the trees at the end would
         // show it overwritten.
         return std::vector<std::string>{"-o", t.Host(t.m_source / "setup.exe"), t.Host(t.m_source)};
     },
     1, "lies inside the folder being packed"},
    {"stub_that_is_no_stub",
     [](WindowsToolSafetyTest& t) {
         WriteFile(t.m_source / "notes.txt", "some notes\n");
         return std::vector<std::string>{"--stub", t.Host(t.m_source / "notes.txt"), "-o", t.Out(), t.Host(t.m_source)};
     },
     1, "notes.txt: is no stub: it carries no stub mark"},
    {"names_that_differ_in_case",
     [](WindowsToolSafetyTest& t) {
         // Needs a host file system that tells case apart, as docs/readme.txt from SetUp must stay
         // beside it.
         WriteFile(t.m_source / "docs/README.txt", "upper\n");
         return std::vector<std::string>{"-o", t.Out(), t.Host(t.m_source)};
     },
     1, "'docs/README.txt' and 'docs/readme.txt' are one name on Windows"},
    {"setup_program_windows_does_not_start",
     [](WindowsToolSafetyTest& t) {
         // The file is really in the payload, so the refusal is about its kind and not about a
         // missing file.
         WriteFile(t.m_source / "setup.sh", "echo\n");
         return std::vector<std::string>{"--setup", "setup.sh", "-o", t.Out(), t.Host(t.m_source)};
     },
     1, "the setup program 'setup.sh' is no program that Windows starts directly"},
    {"setup_program_not_at_the_root",
     [](WindowsToolSafetyTest& t) {
         return std::vector<std::string>{"--setup", "readme.txt", "-o", t.Out(), t.Host(t.m_source)};
     },
     1, "the setup program 'readme.txt' matches no file of the payload: give its path from the payload's root "
        "(such as 'docs/readme.txt')"},
    {"zip_whose_first_match_is_another_entry",
     [](WindowsToolSafetyTest& t) {
         // The order of the entries is the case: both paths end with "setup.exe", and the one in
         // 3rdparty comes first.
         return std::vector<std::string>{
             "--setup", "/setup.exe", "-o", t.Out(),
             t.Zip({t.ProgramEntryFor("3rdparty/vcredist/setup.exe"), t.ProgramEntryFor("setup.exe")})};
     },
     1, "the setup program 'setup.exe' would not run: the stub starts the first entry whose path ends with "
        "'setup.exe', and that is '3rdparty/vcredist/setup.exe'"},
    {"zip_with_a_file_where_a_folder_goes",
     [](WindowsToolSafetyTest& t) {
         return std::vector<std::string>{"-o", t.Out(),
                                         t.Zip({FileEntry("f", "a file\n"), FileEntry("F/inner.txt", "inner\n")})};
     },
     1, "the stub would refuse this archive:\nCan not createtemp directory"},
    {"killed_run_folder_told_by_its_marker",
     [](WindowsToolSafetyTest& t) {
         // The name is a dot, the output's name, ".mkpackage-", a pid and a suffix, in the folder
         // of the output.
         fs::path stale = t.OutDir() / "dist" / ".install.exe.mkpackage-99999-abcdef";
         WriteFile(stale / "mkpackage-run", t.KilledRunMarker());
         WriteFile(stale / "part-install.exe", "half a package");
         // The same kind of name but no mkpackage-run inside; the expected message is about the
         // folder that has one.
         WriteFile(t.OutDir() / "dist" / ".install.exe.mkpackage-99999-n0mark" / "part-install.exe", "no marker");
         return std::vector<std::string>{"-q", "-o", t.Host(t.OutDir() / "dist" / "install.exe"), t.Host(t.m_source)};
     },
     0, "-abcdef, left by a run that was killed"},
    {"stale_folder_with_a_link_inside",
     [](WindowsToolSafetyTest& t) {
         fs::path stale = t.OutDir() / "dist" / ".install.exe.mkpackage-99999-abcdef";
         // With a valid marker the folder counts as left by a killed run, so the tool gets as far
         // as the link inside.
         WriteFile(stale / "mkpackage-run", t.KilledRunMarker());
         WindowsToolSafetyTest::Link(t.m_victim, stale / "files");
         // Wine 8 removes no POSIX link to a folder (RemoveDirectory says
         // it is not empty, DeleteFile is denied): the folder stays, and
         // nothing behind the link goes.
         return std::vector<std::string>{"-q", "-o", t.Host(t.OutDir() / "dist" / "install.exe"),
                                         t.Host(t.m_source)};
     },
     0, ""},
    {"stale_name_that_is_a_link",
     [](WindowsToolSafetyTest& t) {
         // Seen through the link, both the name and the marker fit a killed run; only the link
         // itself tells that this is the user's folder.
         WriteFile(t.m_victim / "mkpackage-run", t.KilledRunMarker());
         WindowsToolSafetyTest::Link(t.m_victim, t.OutDir() / "dist" / ".install.exe.mkpackage-99999-abcdef");
         return std::vector<std::string>{"-q", "-o", t.Host(t.OutDir() / "dist" / "install.exe"),
                                         t.Host(t.m_source)};
     },
     0, ""},
    {"verify_over_a_link_in_the_temporary_folder",
     [](WindowsToolSafetyTest& t) {
         // The same trap for --verify, whose folder names have neither the leading dot nor the
         // output's name.
         WriteFile(t.m_victim / "mkpackage-run", t.KilledRunMarker());
         WindowsToolSafetyTest::Link(t.m_victim, t.TmpDir() / "mkpackage-99999-abcdef");
         // The folder where the trial runs, as %TEMP% is without it.
         return std::vector<std::string>{"--verify", "-q", "--verify-dir", t.Host(t.TmpDir()), t.NativePackage()};
     },
     0, ""},
    {"link_to_a_file_outside",
     [](WindowsToolSafetyTest& t) {
         WindowsToolSafetyTest::Link(t.m_victim / "keep.txt", t.m_source / "docs" / "passwd");
         return std::vector<std::string>{"-o", t.Out(), t.Host(t.m_source)};
     },
     1, "passwd: a symbolic link or junction: mkpackage.exe follows none"},
    {"link_to_a_folder_outside",
     [](WindowsToolSafetyTest& t) {
         WindowsToolSafetyTest::Link(t.m_victim, t.m_source / "linked");
         return std::vector<std::string>{"-o", t.Out(), t.Host(t.m_source)};
     },
     1, "linked: a symbolic link or junction: mkpackage.exe follows none"},
    {"a_user_file_at_a_volume_name",
     [](WindowsToolSafetyTest& t) {
         WriteFile(t.OutDir() / "dist" / "install.z01", "the user's text\n");
         WriteFile(t.m_source / "big.bin", sfxtest::NoiseBytes(60000, 3));
         // The first volume holds the stub and 20000 bytes of archive, so 60000 bytes of noise
         // need further volumes, and install.z01 is the name of the next.
         std::string size = std::to_string(fs::file_size(t.StubFile()) + 20000);
         return std::vector<std::string>{"--volume-size", size, "-o", t.Host(t.OutDir() / "dist" / "install.exe"),
                                         t.Host(t.m_source)};
     },
     1, "install.z01: is there and is no volume of the package at"},
    {"not_a_package",
     [](WindowsToolSafetyTest& t) {
         return std::vector<std::string>{"--verify", t.Host(t.m_source / "docs" / "readme.txt")};
     },
     1, "readme.txt: is not a package made by mkpackage (no stub mark)"},
    {"a_package_as_the_stub",
     [](WindowsToolSafetyTest& t) {
         return std::vector<std::string>{"--stub", t.NativePackage(), "-o", t.Out(), t.Host(t.m_source)};
     },
     1, "install.exe: this is a package, not a stub"},
    {"a_name_too_long_for_windows",
     [](WindowsToolSafetyTest& t) {
         // 170 + 1 + 9 makes a path of 180 characters; with a folder of 80 and a separator that is
         // 261, beyond the 260 of MAX_PATH.
         WriteFile(t.m_source / std::string(170, 'n') / "file2.txt", "x");
         return std::vector<std::string>{"-o", t.Out(), t.Host(t.m_source)};
     },
     1, "under a temporary folder of up to 80 characters"},
    {"a_zip_of_another_method",
     [](WindowsToolSafetyTest& t) {
         pack::ZipEntry bzip2 = FileEntry("data.bin", "raw");
         bzip2.method = 12;
         // These bytes are no bzip2 stream; the refusal has to come from the method number alone.
         bzip2.compressed = "raw";
         return std::vector<std::string>{"-o", t.Out(), t.Zip({t.ProgramEntryFor("setup.exe"), bzip2})};
     },
     1, "entry 'data.bin' is compressed with bzip2 (method 12); the stub extracts stored and deflated entries"},
    {"a_case_pair_beyond_ascii",
     [](WindowsToolSafetyTest& t) {
         // In UTF-8 these are U+01C4 and, below, U+01C6, the capital and small form of one letter;
         // folding only A to Z would miss the pair.
         WriteFile(t.m_source / "\xC7\x84.txt", "upper\n");
         WriteFile(t.m_source / "\xC7\x86.txt", "lower\n");
         return std::vector<std::string>{"-o", t.Out(), t.Host(t.m_source)};
     },
     1, "are one name on Windows, which ignores case"},
    {"folders_that_differ_in_case_are_merged",
     [](WindowsToolSafetyTest& t) {
         // Docs and docs become one folder, but their files have different names, so nothing
         // clashes, unlike README.txt above.
         WriteFile(t.m_source / "Docs" / "other.txt", "upper\n");
         return std::vector<std::string>{"-q", "-o", t.Host(t.OutDir() / "dist" / "merged.exe"), t.Host(t.m_source)};
     },
     0, ""},
    {"inside_the_folder_in_another_case",
     [](WindowsToolSafetyTest& t) {
         std::string source = t.Host(t.m_source);
         std::string upper = source;
         // Plain string comparison would see another folder here. The cast matters because toupper
         // is undefined for negative char values.
         for (char& c : upper)
             c = char(std::toupper(static_cast<unsigned char>(c)));
         return std::vector<std::string>{"-o", upper + "\\new.exe", source};
     },
     1, "lies inside the folder being packed"},
    {"verify_in_a_folder_that_is_not_there",
     [](WindowsToolSafetyTest& t) {
         // The package itself is good, so the failure can only come from the folder, which nothing
         // creates.
         return std::vector<std::string>{"--verify", "--verify-dir", t.Host(t.OutDir() / "none"), t.NativePackage()};
     },
     1, "no space to try the extraction in"},
};

TEST_P(WindowsToolSafetyTest, RefusesAndLeavesTheInputAsItWas)
{
    std::vector<std::string> args = R().prepare(*this);
    // Taken after prepare, so that the files and links a row adds belong to the state that must
    // survive.
    sfxtest::Tree before = sfxtest::SnapshotTree(m_source.string());
    m_ws.Seal();
    ChildResult result = WindowsTool(args);
    EXPECT_EQ(result.code, R().code) << result.err;
    EXPECT_NE(result.err.find(R().message), std::string::npos) << result.err;
    // Only rows that succeed with no message expected are let off; 11 is the length of "mkpackage:
    // ".
    if (R().code != 0 || *R().message) {
        EXPECT_EQ(result.err.compare(0, 11, "mkpackage: "), 0) << result.err;
    }
    EXPECT_EQ(ReadFile(m_victim / "keep.txt"), "the user's own\n") << "a folder outside was touched";
    EXPECT_EQ(sfxtest::CompareTrees(before, sfxtest::SnapshotTree(m_source.string())), "");
    ExpectNothingLeft();
}

// Combine runs each row once for each target that Targets() gives.
INSTANTIATE_TEST_SUITE_P(E2e, WindowsToolSafetyTest,
                         ::testing::Combine(::testing::ValuesIn(Targets()), ::testing::ValuesIn(kRows)),
                         TableNamer());

} // namespace
} // namespace e2e
