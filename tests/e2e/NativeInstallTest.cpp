// SPDX-License-Identifier: Zlib
// Whole packages on the native target alone: what only POSIX has (a
// matched file that the system cannot run, a module path beyond Windows'
// limit, a relative temporary directory, a FIFO in place of a volume).
#include <sys/stat.h>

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

// A first volume in a folder deeper than Windows' MAX_PATH: the POSIX
// stub takes paths up to PATH_MAX, and installs from there. (Windows
// starts no program from such a path at all.)
TEST_F(NativeTest, ModulePathPastWindowsLimitInstalls)
{
    fs::path folder = m_ws.Pkg();
    for (int i = 0; i < 5; ++i)
        folder /= std::string(55, char('k' + i));
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(ProgramEntry(T().SetupName()));
    pack::PackageOptions options;
    options.setupName = T().SetupName();
    options.volumeSize = fs::file_size(T().Stub()) + 2000;
    fs::path first = folder / T().FirstVolumeName();
    WritePackage(first, entries, options);
    ASSERT_GE(T().HostPath(first).size(), 260u);
    m_ws.Seal();

    RunRequest request = Request();
    request.program = first;
    RunResult result = T().Run(request);

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

// A FIFO where a volume should be: opened without waiting for a writer,
// and refused at once.
TEST_F(NativeTest, FifoVolumeIsRefusedAtOnce)
{
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(ProgramEntry(T().SetupName()));
    std::string archive = Archive(entries);
    size_t piece = archive.size() / 3;
    std::vector<fs::path> volumes = WriteSplit(FirstVolume(), T().SetupName(), "z", archive, {piece, piece, piece});
    fs::remove(volumes[0]);
    ASSERT_EQ(mkfifo(volumes[0].c_str(), 0644), 0);
    m_ws.Seal();

    RunResult result = T().Wait(T().Start(Request()), 20);

    EXPECT_FALSE(result.timedOut) << "the stub waited on the FIFO";
    ExpectBox(result, Quote("File " + T().HostPath(volumes[0]) + " is bad or corrupted."));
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
