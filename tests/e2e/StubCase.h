// SPDX-License-Identifier: Zlib
// StubCase: the fixture of the end-to-end cases. Each case has its own
// workspace (package folder, temporary directory, logs), builds real
// packages from a copy of the real stub with the packaging code, runs the
// stub on one target and checks its boxes, its exit code, the setup
// program's report and that nothing of the run remains.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "PackageWriter.h"
#include "Scratch.h"
#include "StubRunner.h"
#include "ZipWriter.h"
#include "harness/SetupReport.h"
#include "harness/VolumeName.h"
#include "harness/ZipEntries.h"

namespace e2e {

// The target of this test program: each program of end-to-end cases runs
// them on one target (see CMakeLists.txt), so that a case for one target
// alone exists only in that target's program.
std::vector<TargetKind> Targets();
const char* TargetName(TargetKind kind);

// The working folder that a run makes in the temporary directory, and the
// temporary archive in it, as regular expressions of their names.
extern const char kWorkPattern[];
extern const char kArchivePattern[];

// A literal text as a regular expression.
std::string Quote(const std::string& literal);

// "{S}" in text replaced by the target's setup program name, "{U}" by that
// name in upper case.
std::string WithSetupName(const std::string& text, const std::string& setupName);

using sfxtest::FileEntry;
using sfxtest::NoiseBytes;
using sfxtest::ReadSetupReport;
using sfxtest::SetupReport;
using sfxtest::VolumeName;

// A few text files in nested folders, an empty file, an empty folder and a
// small binary.
std::vector<pack::ZipEntry> SamplePayload();

class StubCase {
protected:
    // Picks the target; fails the case when its binaries are missing.
    void UseTarget(TargetKind kind);

    const Target& T() const { return *m_target; }
    fs::path FirstVolume() const { return m_ws.Pkg() / T().FirstVolumeName(); }
    fs::path ReportPath() const { return m_ws.Out() / "report.txt"; }

    // A program entry holding the target's sample setup program.
    pack::ZipEntry ProgramEntry(const std::string& name) const;
    // The stub's bytes.
    std::string StubBytes() const;

    // The archive of entries as the packaging code writes it.
    std::string Archive(const std::vector<pack::ZipEntry>& entries) const { return pack::BuildZip(entries); }
    // A package by the packaging code: the archive of entries behind a copy
    // of the stub (or of stub, when given) at first, cut into volumes when
    // options say so.
    std::vector<fs::path> WritePackage(const fs::path& first, const std::vector<pack::ZipEntry>& entries,
                                       const pack::PackageOptions& options, const fs::path& stub = fs::path());
    // The sample payload with the setup program as setupName, packed in one
    // file at FirstVolume() and naming that program; returns its entries.
    std::vector<pack::ZipEntry> WriteSamplePackage(const std::string& setupName);
    // A first volume of the stub and tail bytes made by the case itself.
    void WriteFirstVolume(const fs::path& first, const std::string& tail) const;
    // A package cut by hand: the first piece of pieces[0] bytes behind the
    // stub, then one continuation volume for each further size (the last
    // taking the rest); returns the continuation volumes.
    std::vector<fs::path> WriteSplit(const fs::path& first, const std::string& setupName, const std::string& prefix,
                                     const std::string& archive, const std::vector<size_t>& pieces) const;

    // A run of the first volume with the workspace's temporary directory,
    // current directory and report file.
    RunRequest Request(const std::vector<std::string>& args = {},
                 const std::vector<std::pair<std::string, std::string>>& env = {}) const;

    // The working folder in the temporary directory tempDir, as a pattern of
    // the path the stub sees; InWork adds a relative path inside it.
    std::string WorkPattern(const fs::path& tempDir) const;
    std::string InWork(const fs::path& tempDir, const std::string& relative) const;

    // One error box with a text matching pattern, and exit code 1.
    void ExpectBox(const RunResult& result, const std::string& pattern) const;
    // No box and exit code 1.
    void ExpectNoBox(const RunResult& result) const;
    // The run changed nothing outside out/: every file and folder it made
    // is gone, and whatever was there before is as it was.
    void ExpectNothingLeft() const;

    // The setup program ran once, from the working folder's cwdRelative,
    // as the entry programEntry, with no arguments, and found the files of
    // entries below that folder (and, in the working folder itself, the
    // temporary archive).
    void ExpectInstalled(const SetupReport& report, const std::vector<pack::ZipEntry>& entries,
                         const std::string& programEntry, const std::string& cwdRelative,
                         const fs::path& tempDir) const;

    std::optional<Target> m_target;
    Workspace m_ws;
};

// A fixture over the targets alone, and one over targets and a table.
class TargetTest : public StubCase, public ::testing::TestWithParam<TargetKind> {
protected:
    void SetUp() override { UseTarget(GetParam()); }
};

// The native stub alone, for what only POSIX has.
class NativeTest : public StubCase, public ::testing::Test {
protected:
    void SetUp() override { UseTarget(TargetKind::Native); }
};

// The program's targets, each with the rows of a table that apply to it
// (applies: null for all of them).
template <typename Row, size_t N>
std::vector<std::tuple<TargetKind, Row>> TargetRows(const Row (&rows)[N],
                                                    bool (*applies)(TargetKind, const Row&) = nullptr)
{
    std::vector<std::tuple<TargetKind, Row>> cases;
    for (TargetKind kind : Targets())
        for (const Row& row : rows)
            if (!applies || applies(kind, row))
                cases.emplace_back(kind, row);
    return cases;
}

template <typename Row>
class TableTest : public StubCase, public ::testing::TestWithParam<std::tuple<TargetKind, Row>> {
protected:
    void SetUp() override { UseTarget(std::get<0>(this->GetParam())); }
    const Row& R() const { return std::get<1>(this->GetParam()); }
};

// Test names: the target, and the row's label.
struct TargetNamer {
    std::string operator()(const ::testing::TestParamInfo<TargetKind>& info) const { return TargetName(info.param); }
};
struct TableNamer {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const
    {
        return std::string(TargetName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).label;
    }
};

} // namespace e2e
