// SPDX-License-Identifier: Zlib
// Whole packages on the native target alone: what only POSIX has (a
// matched file that the system cannot run, a module path longer than the
// path buffer, a relative temporary directory).
#include "StubCase.h"

namespace e2e {
namespace {

// A matched file with the execute bit that the system cannot run.
TEST_F(NativeTest, ExecutableTextIsNoProgram)
{
    std::vector<pack::ZipEntry> entries{FileEntry("bin/setup", "just text, no program\n", 0100755)};
    pack::PackageOptions options;
    options.setupName = "setup";
    WritePackage(FirstVolume(), entries, options);
    m_ws.Seal();

    RunResult result = T().Run(Request());

    ExpectBox(result, "Can not execute " + InWork(m_ws.Tmp(), "bin/setup"));
    ExpectNothingLeft();
}

// A first volume whose path does not fit the path buffer: the stub cannot
// trust the cut name and reads nothing. (Windows starts no program from
// such a path at all.)
TEST_F(NativeTest, ModulePathPastThePathBuffer)
{
    fs::path folder = m_ws.Pkg();
    for (int i = 0; i < 5; ++i)
        folder /= std::string(55, char('k' + i));
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(ProgramEntry(T().SetupName()));
    pack::PackageOptions options;
    options.setupName = T().SetupName();
    fs::path first = folder / T().FirstVolumeName();
    WritePackage(first, entries, options);
    ASSERT_GE(T().HostPath(first).size(), 260u);
    m_ws.Seal();

    RunRequest request = Request();
    request.program = first;
    RunResult result = T().Run(request);

    // The message ends its line itself: stderr holds that one line, with
    // no empty line after it.
    ExpectBox(result, Quote("Can not get file name."));
    EXPECT_EQ(result.errors, "Error: Can not get file name.\n");
    EXPECT_FALSE(fs::exists(ReportPath()));
    ExpectNothingLeft();
}

// A relative temporary directory is taken from the current directory at
// the start, as Windows makes its temporary path a full one: the setup
// program is still found after the change of directory.
TEST_F(NativeTest, RelativeTemporaryDirectory)
{
    std::vector<pack::ZipEntry> entries = WriteSamplePackage("setup");
    fs::create_directory(m_ws.Cwd() / "temp");
    m_ws.Seal();

    RunRequest request = Request();
    request.tempDir = "temp";
    RunResult result = T().Run(request);

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, "setup", "", m_ws.Cwd() / "temp");
    ExpectNothingLeft();
}

} // namespace
} // namespace e2e
