// SPDX-License-Identifier: Zlib
#include "ToolCase.h"

#include "harness/TestFiles.h"

namespace tooltest {

void ToolCase::SetUp()
{
    m_tmp = m_scratch.Make("tmp");
}

void ToolCase::TearDown()
{
    // RunProgram's log files go to the scratch folder above m_tmp, so they don't count here.
    EXPECT_TRUE(sfxtest::ListNames(m_tmp).empty()) << "mkpackage left files in TMPDIR";
}

sfxtest::ChildResult ToolCase::Tool(std::vector<std::string> args, sfxtest::RunOptions options) const
{
    args.insert(args.begin(), MkPackagePath());
    // emplace leaves a TMPDIR given by the caller as it is.
    options.environment.emplace("TMPDIR", m_tmp);
    return RunProgram(args, m_scratch.Path(), options);
}

} // namespace tooltest
