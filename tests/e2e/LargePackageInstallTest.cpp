// SPDX-License-Identifier: Zlib
// Packages past every 32-bit limit, packed by mkpackage and installed by
// the stub on its target: 5 GiB stored in volumes of 1 GiB with their
// digests (on Windows signed while packing), one entry of 4.5 GiB, and
// 70,000 entries. The payloads are written and the setup program reads
// every installed file a part at a time, reporting its size and CRC-32,
// so no file is held in memory anywhere. The first two need tens of GB
// of disk: they skip when it has less than 20 GB free, and take the disk
// one at a time (CMakeLists.txt).
#include "StubCase.h"

#include <regex>

#include "harness/ChildProcess.h"
#include "harness/LargePayload.h"
#include "harness/TestFiles.h"

namespace e2e {
namespace {

const uint64_t kGiB = uint64_t(1) << 30;
const uint64_t kRoomNeeded = 20 * 1000000000ull;

class LargeInstallTest : public TargetTest {
protected:
    // Skips unless the workspace's disk has kRoomNeeded bytes free.
    void NeedRoom() const
    {
        uint64_t free = sfxtest::FreeBytes(m_ws.Root().string());
        if (free < kRoomNeeded)
            GTEST_SKIP() << "needs " << kRoomNeeded / 1000000000 << " GB free in " << m_ws.Root() << ", has "
                         << free / 1000000000 << " GB";
    }

    // The payload folder (outside the sealed trees), with the setup program
    // added to payload.
    fs::path Source(Tree& payload) const
    {
        fs::path source = m_ws.Out() / "source";
        std::string program = ReadFile(T().SetupProgram());
        WriteFile(source / T().SetupName(), program, 0755);
        payload[T().SetupName()] = sfxtest::TreeItem::MakeFile(program);
        return source;
    }

    sfxtest::ChildResult Run(std::vector<std::string> argv) const
    {
        sfxtest::RunOptions options;
        options.environment["TMPDIR"] = m_ws.Out().string();
        options.logFolder = m_ws.Out().string();
        options.timeoutSeconds = 1200;
        return sfxtest::RunProgram(argv, options);
    }

    // mkpackage with args, naming the setup program, from source to the
    // first volume; the source is removed afterwards, to leave the room to
    // the install.
    void Pack(std::vector<std::string> args, const fs::path& source) const
    {
        args.insert(args.begin(),
                    {SFX_E2E_NATIVE_MKPACKAGE, "-q", "--stub", T().Stub().string(), "--setup", T().SetupName()});
        args.insert(args.end(), {"-o", FirstVolume().string(), source.string()});
        sfxtest::ChildResult made = Run(args);
        fs::remove_all(source);
        ASSERT_EQ(made.code, 0) << made.err;
    }

    // Runs the package: no box, the setup program reports exactly the files
    // of payload beside the temporary archive, and nothing is left.
    void ExpectInstalls(const Tree& payload)
    {
        m_ws.Seal();
        RunResult result = T().Wait(T().Start(Request()), 1500);
        ExpectNoBox(result);
        SetupReport report = ReadSetupReport(ReportPath().string());
        ASSERT_TRUE(report.complete) << "the setup program did not run to its end";
        EXPECT_EQ(report.runs, 1);
        Tree found = report.files;
        int archives = 0;
        for (auto it = found.begin(); it != found.end();)
            if (std::regex_match(it->first, std::regex(kArchivePattern))) {
                ++archives;
                it = found.erase(it);
            } else {
                ++it;
            }
        EXPECT_EQ(archives, 1) << "the temporary archive beside the extracted files";
        EXPECT_EQ(sfxtest::CompareTrees(payload, found), "") << "the files found differ from those packed";
        ExpectNothingLeft();
    }
};

// Stored noise in volumes of 1 GiB, their digests recorded: one entry of
// 4.5 GiB (ZIP64 sizes) and one after it (a ZIP64 offset), the central
// directory past 4 GiB, the setup program last. The Windows package is
// signed by osslsigncode while mkpackage packs it.
TEST_P(LargeInstallTest, FiveGiBStoredInVolumesOfOneGiB)
{
    NeedRoom();
    sfxtest::LargePayloadShape shape;
    shape.noiseBytes = 5 * kGiB;
    shape.noiseFileBytes = sfxtest::kZip64ZeroBytes;
    Tree payload = sfxtest::WriteLargePayload((m_ws.Out() / "source").string(), shape);
    fs::path source = Source(payload);

    std::vector<std::string> args{"--level", "0", "--volume-size", "1G"};
    fs::path cert = m_ws.Out() / "cert.pem";
    if (T().Kind() == TargetKind::Windows) {
        fs::path key = m_ws.Out() / "key.pem";
        sfxtest::ChildResult made = Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                         key.string(), "-out", cert.string(), "-days", "2", "-subj",
                                         "/CN=Package test signer"});
        ASSERT_EQ(made.code, 0) << made.err;
        args.insert(args.end(), {"--sign-command", "osslsigncode sign -certs '" + cert.string() + "' -key '" +
                                                       key.string() + "' -n 'Package test' -in {in} -out {out}"});
    }
    Pack(args, source);
    if (HasFatalFailure())
        return;

    std::vector<fs::path> volumes{FirstVolume()};
    for (int number = 1; fs::exists(VolumeName(FirstVolume().string(), "z", number)); ++number)
        volumes.push_back(VolumeName(FirstVolume().string(), "z", number));
    EXPECT_EQ(volumes.size(), 6u);
    for (const fs::path& volume : volumes)
        EXPECT_LE(fs::file_size(volume), kGiB) << volume;
    sfxtest::ChildResult listed = Run({SFX_E2E_NATIVE_MKPACKAGE, "--list", FirstVolume().string()});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find(" in 6 volumes, setup program '" + T().SetupName() + "', volume digests SHA-256"),
              std::string::npos)
        << listed.out;
    if (T().Kind() == TargetKind::Windows) {
        sfxtest::ChildResult checked =
            Run({"osslsigncode", "verify", "-CAfile", cert.string(), "-in", FirstVolume().string()});
        EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
    }

    ExpectInstalls(payload);
}

// Zeros deflated: an entry of 4.5 GiB from a package of a few MB.
TEST_P(LargeInstallTest, OneDeflatedEntryOfFourAndAHalfGiB)
{
    NeedRoom();
    sfxtest::LargePayloadShape shape;
    shape.zeroBytes = sfxtest::kZip64ZeroBytes;
    Tree payload = sfxtest::WriteLargePayload((m_ws.Out() / "source").string(), shape);
    fs::path source = Source(payload);
    Pack({}, source);
    if (HasFatalFailure())
        return;
    EXPECT_LT(fs::file_size(FirstVolume()), uint64_t(64) << 20);

    ExpectInstalls(payload);
}

// Small files in 100 folders, more than the classic end record counts and
// past 65,536, where a count cut to 16 bits still names some entries. A
// suite of its own: it needs little disk, so it does not wait for the
// others (CMakeLists.txt).
class ManyEntriesInstallTest : public LargeInstallTest {};

TEST_P(ManyEntriesInstallTest, SeventyThousandEntries)
{
    Tree payload;
    fs::path source = Source(payload);
    for (int i = 0; i + 1 < 70000; ++i) {
        std::string name = "d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".txt";
        std::string data = std::to_string(i) + "\n";
        WriteFile(source / name, data);
        payload[name] = sfxtest::TreeItem::MakeFile(data);
    }
    Pack({}, source);
    if (HasFatalFailure())
        return;

    ExpectInstalls(payload);
}

INSTANTIATE_TEST_SUITE_P(E2e, LargeInstallTest, ::testing::ValuesIn(Targets()), TargetNamer());
INSTANTIATE_TEST_SUITE_P(E2e, ManyEntriesInstallTest, ::testing::ValuesIn(Targets()), TargetNamer());

} // namespace
} // namespace e2e
