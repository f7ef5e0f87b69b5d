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

class WindowsToolSafetyTest;

struct ToolRow {
    const char* label;
    // Adds to the source folder and returns the arguments.
    std::vector<std::string> (*prepare)(WindowsToolSafetyTest& test);
    int code;
    const char* message; // part of stderr
};

class WindowsToolSafetyTest : public TableTest<ToolRow> {
public:
    void SetUp() override
    {
        TableTest<ToolRow>::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!fs::is_regular_file(SFX_E2E_WINDOWS_MKPACKAGE))
            GTEST_SKIP() << "missing " << SFX_E2E_WINDOWS_MKPACKAGE;
        m_source = m_ws.Out() / "source";
        WriteFile(m_source / "setup.exe", ReadFile(T().SetupProgram()), 0755);
        WriteFile(m_source / "docs/readme.txt", "read me\n");
    }

    ChildResult WindowsTool(const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv{SFX_E2E_WINE_RUN, SFX_E2E_WINDOWS_MKPACKAGE};
        argv.insert(argv.end(), args.begin(), args.end());
        sfxtest::RunOptions options;
        options.environment["WINEPREFIX"] = SFX_E2E_WINEPREFIX;
        options.logFolder = m_ws.Out().string();
        options.timeoutSeconds = 120;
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
        fs::path zip = m_ws.Out() / "given.zip";
        WriteFile(zip, Archive(entries));
        return Host(zip);
    }

    fs::path m_source;
};

const ToolRow kRows[] = {
    {"output_over_a_file_of_the_input",
     [](WindowsToolSafetyTest& t) {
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
         WriteFile(t.m_source / "docs/README.txt", "upper\n");
         return std::vector<std::string>{"-o", t.Out(), t.Host(t.m_source)};
     },
     1, "'docs/README.txt' and 'docs/readme.txt' are one name on Windows"},
    {"setup_program_windows_does_not_start",
     [](WindowsToolSafetyTest& t) {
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
};

TEST_P(WindowsToolSafetyTest, RefusesAndLeavesTheInputAsItWas)
{
    std::vector<std::string> args = R().prepare(*this);
    sfxtest::Tree before = sfxtest::SnapshotTree(m_source.string());
    m_ws.Seal();
    ChildResult result = WindowsTool(args);
    EXPECT_EQ(result.code, R().code) << result.err;
    EXPECT_NE(result.err.find(R().message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.compare(0, 11, "mkpackage: "), 0) << result.err;
    EXPECT_EQ(sfxtest::CompareTrees(before, sfxtest::SnapshotTree(m_source.string())), "");
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, WindowsToolSafetyTest,
                         ::testing::Combine(::testing::ValuesIn(Targets()), ::testing::ValuesIn(kRows)),
                         TableNamer());

} // namespace
} // namespace e2e
