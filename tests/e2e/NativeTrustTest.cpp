// SPDX-License-Identifier: Zlib
// What a package may rely on, natively: the volumes are found through a
// relative start and a link in another folder; the setup program inherits
// nothing of the stub's.
#include "TrustCase.h"

namespace e2e {
namespace {

TEST_F(StartTest, NativeFromARelativePath)
{
    std::vector<pack::ZipEntry> entries = WriteStartPackage(TargetKind::Native, "installer-package");
    RunRequest request = Request();
    request.cwd = m_ws.Pkg();
    request.program = fs::path(".") / "installer-package";
    m_ws.Seal();

    RunResult result = T().Run(request);

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

TEST_F(StartTest, NativeThroughALinkInAnotherFolder)
{
    std::vector<pack::ZipEntry> entries = WriteStartPackage(TargetKind::Native, "installer-package");
    fs::create_symlink(m_ws.Pkg() / "installer-package", m_ws.Cwd() / "shortcut");
    RunRequest request = Request();
    request.program = m_ws.Cwd() / "shortcut";
    m_ws.Seal();

    RunResult result = T().Run(request);

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

// The setup program inherits no open file of the stub's: not the first
// volume, not the joined archive.
class InheritTest : public TrustCase, public ::testing::Test {
protected:
    void SetUp() override { UseTarget(TargetKind::Native); }
};


TEST_F(InheritTest, TheSetupProgramInheritsNoFileOfTheStubs)
{
    const std::string script = "#!/bin/sh\n"
                               "for fd in /proc/$$/fd/*; do readlink \"$fd\"; done >\"$SFX_SETUP_REPORT\"\n";
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(FileEntry("setup", script, 0100755));
    Write(FirstVolume(), entries);
    m_ws.Seal();

    RunResult result = T().Run(Request());

    ExpectNoBox(result);
    std::string open = ReadFile(ReportPath());
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(open.find(".zip"), std::string::npos) << open;
    EXPECT_EQ(open.find(FirstVolume().string()), std::string::npos) << open;
    ExpectNothingLeft();
}

} // namespace
} // namespace e2e
