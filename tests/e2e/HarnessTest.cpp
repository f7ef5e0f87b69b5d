// SPDX-License-Identifier: Zlib
// The harness itself, on each target: the exit code of a program run the
// way a stub is run comes back (under Wine through cmd), and its relay
// trace is read. Without these the Windows cases could pass on a trace
// they never read.
#include "StubCase.h"

namespace e2e {
namespace {

using HarnessTest = TargetTest;

// The sample setup program run the way a stub is run: its exit code comes
// back unchanged.
TEST_P(HarnessTest, ExitCodeComesBack)
{
    RunRequest request = Request({}, {{"SFX_SETUP_EXIT", "7"}});
    request.program = m_ws.Pkg() / ("probe-" + T().SetupName());
    WriteFile(request.program, ReadFile(T().SetupProgram()), 0755);
    RunResult result = T().Run(request);
    EXPECT_EQ(result.exitCode, 7) << result.Describe();
    EXPECT_TRUE(result.boxes.empty()) << result.Describe();
    EXPECT_TRUE(result.traced) << result.Describe();
    EXPECT_TRUE(ReadSetupReport(ReportPath()).complete);
}

INSTANTIATE_TEST_SUITE_P(E2e, HarnessTest, ::testing::ValuesIn(Targets()), TargetNamer());

} // namespace
} // namespace e2e
