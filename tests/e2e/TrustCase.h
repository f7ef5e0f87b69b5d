// SPDX-License-Identifier: Zlib
// The fixture of the trust cases (TrustTest.cpp, NativeTrustTest.cpp,
// WindowsTrustTest.cpp): packages told apart by their who.txt, runs
// through a helper program, the working folder of a run.
#pragma once

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "StubCase.h"
#include "harness/FileTree.h"

namespace e2e {

// Polls until done() or seconds have passed.
inline bool Eventually(const std::function<bool()>& done, int seconds = 30)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// The working folder of a run in tempDir, once there is one.
inline fs::path FindWorkingFolder(const fs::path& tempDir)
{
    std::error_code error;
    for (const auto& item : fs::directory_iterator(tempDir, error))
        if (item.is_directory() && std::regex_match(item.path().filename().string(), std::regex(kWorkPattern)))
            return item.path();
    return fs::path();
}

class TrustCase : public StubCase {
protected:
    // The sample payload, who.txt (which tells packages apart), extra
    // entries and the sample setup program.
    std::vector<pack::ZipEntry> Payload(const std::string& who, const std::vector<pack::ZipEntry>& extra = {}) const
    {
        std::vector<pack::ZipEntry> entries = SamplePayload();
        entries.push_back(FileEntry("who.txt", who + "\n"));
        entries.insert(entries.end(), extra.begin(), extra.end());
        entries.push_back(ProgramEntry(T().SetupName()));
        return entries;
    }

    std::vector<fs::path> Write(const fs::path& first, const std::vector<pack::ZipEntry>& entries,
                                bool volumes = false, const fs::path& stub = fs::path())
    {
        pack::PackageOptions options;
        options.setupName = T().SetupName();
        if (volumes)
            options.volumeSize = fs::file_size(T().Stub()) + 3000;
        return WritePackage(first, entries, options, stub);
    }

    // Whether the setup program reported, with who.txt holding who.
    bool RanWith(const std::string& who) const
    {
        SetupReport report = ReadSetupReport(ReportPath());
        auto found = report.files.find("who.txt");
        return report.exists && found != report.files.end() &&
               found->second == sfxtest::TreeItem::MakeFile(who + "\n");
    }

    // A run of the stub through a helper program: natively the helper
    // itself, under Wine the launcher.
    RunRequest Through(const std::string& helper, const std::vector<std::string>& args) const
    {
        RunRequest request = Request();
        request.program = helper;
        request.args = args;
        return request;
    }
};

// Its cases over the targets of the program.
class TrustTest : public TrustCase, public ::testing::TestWithParam<TargetKind> {
protected:
    void SetUp() override { UseTarget(GetParam()); }
};

// However the first volume is reached, its volumes are found beside it.
class StartTest : public TrustCase, public ::testing::Test {
protected:
    // A package of three volumes at first, for target.
    std::vector<pack::ZipEntry> WriteStartPackage(TargetKind target, const fs::path& name)
    {
        UseTarget(target);
        std::vector<pack::ZipEntry> entries = Payload("genuine", {FileEntry("data/noise.bin", NoiseBytes(12000, 4))});
        EXPECT_GE(Write(m_ws.Pkg() / name, entries, true).size(), 1u) << "continuation volumes";
        return entries;
    }
};

} // namespace e2e
