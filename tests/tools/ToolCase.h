// SPDX-License-Identifier: Zlib
// ToolCase: the fixture base of the tests that run the built mkpackage: a
// scratch folder of the test's own with a TMPDIR inside it, which the
// tool must leave empty, and the calls that run the tool there.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolPaths.h"
#include "harness/ChildProcess.h"
#include "harness/ScratchFolder.h"

namespace tooltest {

class ToolCase : public ::testing::Test {
public:
    void SetUp() override;
    // Every run of the tool removes what it wrote into TMPDIR.
    void TearDown() override;

    // Runs mkpackage with args, TMPDIR set to m_tmp unless options set it.
    sfxtest::ChildResult Tool(std::vector<std::string> args, sfxtest::RunOptions options = {}) const;

    sfxtest::ScratchFolder m_scratch;
    std::string m_tmp;
};

} // namespace tooltest
