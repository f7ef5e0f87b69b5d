// SPDX-License-Identifier: Zlib
// Signed packages and the volume digests, run as a user would start them.
// Windows: first volumes signed by osslsigncode with a throw-away key and
// certificate made here by openssl install exactly as unsigned ones do,
// whatever padding the signer had to add, and osslsigncode verifies them.
// Both targets: continuation volumes that are not the ones the first
// volume records are refused before anything is extracted.
#include "StubCase.h"

#include <cstring>

#include "harness/ChildProcess.h"
#include "harness/VolumeName.h"
#include "harness/ZipEntries.h"

namespace e2e {
namespace {

uint32_t Get32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

// Runs a tool of the build machine; fails the case when it fails.
sfxtest::ChildResult Capture(const std::vector<std::string>& argv, const fs::path& logFolder)
{
    sfxtest::RunOptions options;
    options.logFolder = logFolder.string();
    return sfxtest::RunProgram(argv, options);
}

void RunTool(const std::vector<std::string>& argv)
{
    sfxtest::ChildResult result = sfxtest::RunProgram(argv);
    ASSERT_TRUE(result.exited && result.code == 0) << argv[0] << " " << argv[1] << ": " << result.out << result.err;
}

// A payload of files that do not compress, a.bin and b.bin of size bytes
// each, and the setup program, in that order.
std::vector<pack::ZipEntry> Payload(uint32_t seed, const pack::ZipEntry& program, size_t size = 3000)
{
    return {FileEntry("data/a.bin", NoiseBytes(size, seed)), FileEntry("data/b.bin", NoiseBytes(size, seed + 1)),
            program};
}

class Signer {
public:
    explicit Signer(const fs::path& folder) : m_key(folder / "key.pem"), m_cert(folder / "cert.pem")
    {
        RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_key.string(), "-out",
                 m_cert.string(), "-days", "2", "-subj", "/CN=Package test signer"});
    }
    // The command for mkpackage --sign-command.
    std::string Command() const
    {
        return "osslsigncode sign -certs '" + m_cert.string() + "' -key '" + m_key.string() +
               "' -n 'Package test' -in {in} -out {out}";
    }
    // Signs file in place.
    void Sign(const fs::path& file) const
    {
        fs::path signedFile = file.string() + ".signed";
        RunTool({"osslsigncode", "sign", "-certs", m_cert.string(), "-key", m_key.string(), "-n", "Package test",
                 "-in", file.string(), "-out", signedFile.string()});
        fs::rename(signedFile, file);
        fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    void Verify(const fs::path& file) const
    {
        RunTool({"osslsigncode", "verify", "-CAfile", m_cert.string(), "-in", file.string()});
    }

private:
    fs::path m_key, m_cert;
};

// The start of the certificate table of a signed PE file.
size_t CertificateTable(const std::string& file)
{
    size_t pe = Get32(file, 0x3C);
    return Get32(file, pe + 24 + 96 + 4 * 8);
}

struct SignRow {
    const char* label;
    bool align;      // the package's own alignment; else the signer pads
    int residue;     // with align false: the unsigned first volume's length mod 8
    bool volumes;    // continuation volumes (with digests)
};

const SignRow kSignRows[] = {
    {"one_volume", true, 0, false},
    {"three_volumes", true, 0, true},
    {"residue_0", false, 0, true},
    {"residue_1", false, 1, true},
    {"residue_2", false, 2, true},
    {"residue_3", false, 3, false},
    {"residue_4", false, 4, true},
    {"residue_5", false, 5, false},
    {"residue_6", false, 6, true},
    {"residue_7", false, 7, true},
};

using WindowsSigningTest = TableTest<SignRow>;

bool OnWindows(TargetKind kind, const SignRow&)
{
    return kind == TargetKind::Windows;
}

TEST_P(WindowsSigningTest, SignedPackageInstallsAsAnUnsignedOne)
{
    Signer signer(m_ws.Out());
    std::vector<pack::ZipEntry> entries = Payload(5, ProgramEntry("bin/" + T().SetupName()));
    pack::PackageOptions options;
    options.setupName = T().SetupName();
    options.align = R().align;
    uint64_t stubSize = fs::file_size(T().Stub());
    if (R().volumes) {
        // A full first volume is as long as the volume size.
        options.volumeSize = (stubSize + 4096) / 8 * 8 + uint64_t(R().residue);
    } else {
        // One volume: each byte of a stored entry adds one to the length.
        entries.push_back(FileEntry("pad.txt", ""));
        entries.back().level = 0;
        WritePackage(FirstVolume(), entries, options);
        uint64_t length = fs::file_size(FirstVolume());
        entries.back().data.assign(size_t((uint64_t(R().residue) + 8 - length % 8) % 8), 'p');
    }
    std::vector<fs::path> volumes = WritePackage(FirstVolume(), entries, options);
    EXPECT_EQ(volumes.empty(), !R().volumes);
    uint64_t unsignedLength = fs::file_size(FirstVolume());
    EXPECT_EQ(unsignedLength % 8, uint64_t(R().residue));

    signer.Sign(FirstVolume());
    signer.Verify(FirstVolume());
    std::string signedFile = ReadFile(FirstVolume());
    EXPECT_EQ(CertificateTable(signedFile) - unsignedLength, uint64_t(8 - R().residue) % 8)
        << "the signer padded otherwise";
    // mkpackage --verify reads the signed package as the stub does.
    sfxtest::ChildResult verified = Capture({SFX_E2E_MKPACKAGE, "--verify", FirstVolume().string()}, m_ws.Out());
    EXPECT_EQ(verified.code, 0) << verified.err;
    const std::string table = ", has a certificate table (the signature itself is not checked; use osslsigncode "
                              "verify or signtool verify)\n";
    EXPECT_NE(verified.out.find(R().volumes ? ", volume digests SHA-256" + table : ", no volume digests" + table),
              std::string::npos)
        << verified.out;
    m_ws.Seal();

    RunResult result = T().Run(Request());

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, "bin/" + T().SetupName(), "bin", m_ws.Tmp());
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, WindowsSigningTest, ::testing::ValuesIn(TargetRows(kSignRows, OnWindows)), TableNamer());
// Not in the native program.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WindowsSigningTest);

enum class Tamper {
    None,
    ByteKeepingZipValid,    // a byte of b.bin changed and both CRC fields rewritten
    VolumeFromAnotherPackage,
    Truncated,              // volume 2 one byte short
    Extended,               // the last volume one byte longer
    MissingLast,
};

struct TamperRow {
    const char* label;
    Tamper tamper;
    bool sign; // Windows only: the first volume signed
};

const TamperRow kTamperRows[] = {
    {"untouched", Tamper::None, false},
    {"byte_changed_keeping_the_zip_valid", Tamper::ByteKeepingZipValid, false},
    {"volume_from_another_package", Tamper::VolumeFromAnotherPackage, false},
    {"volume_truncated", Tamper::Truncated, false},
    {"last_volume_extended", Tamper::Extended, false},
    {"last_volume_missing", Tamper::MissingLast, false},
    {"signed_untouched", Tamper::None, true},
    {"signed_byte_changed_keeping_the_zip_valid", Tamper::ByteKeepingZipValid, true},
    {"signed_volume_from_another_package", Tamper::VolumeFromAnotherPackage, true},
};

using TamperTest = TableTest<TamperRow>;

// Only a Windows first volume is signed.
bool Signable(TargetKind kind, const TamperRow& row)
{
    return !row.sign || kind == TargetKind::Windows;
}

TEST_P(TamperTest, OnlyTheRecordedVolumesAreJoined)
{
    pack::PackageOptions options;
    options.setupName = T().SetupName();
    // Every volume as long as the stub and 2 KiB: a.bin fills the first
    // piece and volume 1, b.bin runs from volume 1 into volume 2.
    options.volumeSize = fs::file_size(T().Stub()) + 2048;
    const size_t size = size_t(options.volumeSize);
    pack::ZipEntry program = ProgramEntry(T().SetupName());
    std::vector<pack::ZipEntry> entries = Payload(1, program, size);
    std::vector<fs::path> volumes = WritePackage(FirstVolume(), entries, options);
    ASSERT_GE(volumes.size(), 3u);
    if (R().sign)
        Signer(m_ws.Out()).Sign(FirstVolume());

    // The volume that the box must name; 0 for none.
    int named = 0;
    switch (R().tamper) {
    case Tamper::None:
        break;
    case Tamper::ByteKeepingZipValid: {
        // The same archive with one byte of b.bin changed: a valid ZIP
        // archive of the same layout, whose first piece is the same.
        std::vector<pack::ZipEntry> changed = entries;
        changed[1].data[2000] ^= 0x20;
        fs::path other = m_ws.Out() / "changed" / FirstVolume().filename();
        std::vector<fs::path> otherVolumes = WritePackage(other, changed, options);
        ASSERT_EQ(otherVolumes.size(), volumes.size());
        std::string first = ReadFile(FirstVolume()), otherFirst = ReadFile(other);
        uint32_t tail = Get32(otherFirst, otherFirst.size() - 4);
        ASSERT_NE(first.find(otherFirst.substr(otherFirst.size() - tail)), std::string::npos)
            << "the change reaches the first piece";
        for (size_t i = 0; i < volumes.size(); ++i)
            if (ReadFile(volumes[i]) != ReadFile(otherVolumes[i])) {
                if (named == 0)
                    named = int(i + 1);
                fs::copy_file(otherVolumes[i], volumes[i], fs::copy_options::overwrite_existing);
            }
        ASSERT_NE(named, 0);
        fs::remove_all(m_ws.Out() / "changed");
        break;
    }
    case Tamper::VolumeFromAnotherPackage: {
        fs::path other = m_ws.Out() / "other" / FirstVolume().filename();
        std::vector<fs::path> otherVolumes = WritePackage(other, Payload(7, program, size), options);
        fs::copy_file(otherVolumes[1], volumes[1], fs::copy_options::overwrite_existing);
        fs::remove_all(m_ws.Out() / "other");
        named = 2;
        break;
    }
    case Tamper::Truncated: {
        std::string bytes = ReadFile(volumes[1]);
        WriteFile(volumes[1], bytes.substr(0, bytes.size() - 1));
        named = 2;
        break;
    }
    case Tamper::Extended:
        WriteFile(volumes.back(), ReadFile(volumes.back()) + "x");
        named = int(volumes.size());
        break;
    case Tamper::MissingLast:
        fs::remove(volumes.back());
        break;
    }
    m_ws.Seal();

    RunResult result = T().Run(Request());

    if (R().tamper == Tamper::None) {
        ExpectNoBox(result);
        ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", m_ws.Tmp());
    } else {
        if (R().tamper == Tamper::MissingLast)
            ExpectBox(result, Quote("Archive is bad or corrupted.\nCan not open file " + T().HostPath(volumes.back()) + "."));
        else
            ExpectBox(result, Quote("File " + T().HostPath(volumes[size_t(named - 1)]) + " is bad or corrupted."));
        EXPECT_FALSE(fs::exists(ReportPath())) << "the setup program ran";
    }
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, TamperTest, ::testing::ValuesIn(TargetRows(kTamperRows, Signable)), TableNamer());

// Signing as part of packing: mkpackage runs osslsigncode on the first
// volume before it is put in place; the package installs under Wine, one
// volume or several, each within the volume size (with an options block
// before the tail, too), and a sign command that fails leaves the package
// that was there as it was.
struct SignCommandRow {
    const char* label;
    bool volumes;
    bool options; // --pass-arguments: an options block in the signed volume
};

const SignCommandRow kSignCommandRows[] = {
    {"one_volume", false, false},
    {"several_volumes", true, false},
    {"several_volumes_with_options", true, true},
};

class WindowsSignCommandTest : public StubCase, public ::testing::TestWithParam<SignCommandRow> {
protected:
    void SetUp() override { UseTarget(TargetKind::Windows); }
    const SignCommandRow& R() const { return GetParam(); }

    // The payload as a folder for mkpackage, with the setup program.
    fs::path PayloadFolder(const std::vector<pack::ZipEntry>& entries) const
    {
        fs::path folder = m_ws.Out() / "payload";
        for (const pack::ZipEntry& entry : entries)
            WriteFile(folder / entry.name, entry.data, 0755);
        return folder;
    }

    sfxtest::ChildResult Pack(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {SFX_E2E_MKPACKAGE, "-q", "--stub", T().Stub().string()});
        return Capture(args, m_ws.Out());
    }
};

TEST_P(WindowsSignCommandTest, SignedWhilePackingWithinTheVolumeSize)
{
    Signer signer(m_ws.Out());
    std::vector<pack::ZipEntry> entries = Payload(11, ProgramEntry("bin/" + T().SetupName()), 30000);
    fs::path payload = PayloadFolder(entries);
    std::vector<std::string> args{"--sign-command", signer.Command(), "--setup", "bin/" + T().SetupName()};
    uint64_t volumeSize = fs::file_size(T().Stub()) + 16384 + 20000;
    if (R().volumes)
        args.insert(args.end(), {"--volume-size", std::to_string(volumeSize)});
    if (R().options)
        args.push_back("--pass-arguments");
    args.insert(args.end(), {"-o", FirstVolume().string(), payload.string()});
    sfxtest::ChildResult made = Pack(args);
    ASSERT_EQ(made.code, 0) << made.err;

    signer.Verify(FirstVolume());
    std::vector<fs::path> files{FirstVolume()};
    for (int number = 1; fs::exists(VolumeName(FirstVolume().string(), "z", number)); ++number)
        files.push_back(VolumeName(FirstVolume().string(), "z", number));
    EXPECT_EQ(files.size() > 1, R().volumes);
    for (const fs::path& file : files) {
        if (R().volumes) {
            EXPECT_LE(fs::file_size(file), volumeSize) << file;
        }
    }
    sfxtest::ChildResult verified =
        Capture({SFX_E2E_MKPACKAGE, "--verify", "--list", FirstVolume().string()}, m_ws.Out());
    EXPECT_EQ(verified.code, 0) << verified.err;
    EXPECT_NE(verified.out.find(", has a certificate table"), std::string::npos) << verified.out;
    EXPECT_EQ(verified.out.find("option: pass arguments\n") != std::string::npos, R().options) << verified.out;
    EXPECT_EQ(fs::file_size(payload / "data/a.bin"), 30000u);
    fs::remove_all(payload);
    m_ws.Seal();

    RunResult result = T().Run(Request());

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, "bin/" + T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

TEST_P(WindowsSignCommandTest, AFailingSignCommandLeavesThePackageAsItWas)
{
    std::vector<pack::ZipEntry> entries = Payload(12, ProgramEntry(T().SetupName()), 30000);
    fs::path payload = PayloadFolder(entries);
    std::vector<std::string> size;
    if (R().volumes)
        size = {"--volume-size", std::to_string(fs::file_size(T().Stub()) + 16384 + 20000)};
    std::vector<std::string> args = size;
    args.insert(args.end(), {"-o", FirstVolume().string(), payload.string()});
    ASSERT_EQ(Pack(args).code, 0);
    Tree before = sfxtest::SnapshotTree(m_ws.Pkg().string());

    for (const char* command : {"false {in} {out}", "cp {in} {out}", "head -c 1000 {in} > {out}"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> signing{"--sign-command", command};
        signing.insert(signing.end(), args.begin(), args.end());
        sfxtest::ChildResult failed = Pack(signing);
        EXPECT_EQ(failed.code, 1);
        EXPECT_EQ(failed.err.compare(0, 11, "mkpackage: "), 0) << failed.err;
        EXPECT_EQ(sfxtest::CompareTrees(before, sfxtest::SnapshotTree(m_ws.Pkg().string())), "");
    }
}

INSTANTIATE_TEST_SUITE_P(E2e, WindowsSignCommandTest, ::testing::ValuesIn(kSignCommandRows),
                         [](const ::testing::TestParamInfo<SignCommandRow>& info) { return std::string(info.param.label); });

// A certificate table that is no WIN_CERTIFICATE (16 bytes of text) is no
// signature: --verify says so instead of calling the package signed.
TEST(WindowsVerifyTest, ACertificateTableOfTextIsNoSignature)
{
    if (e2e::Targets().front() != e2e::TargetKind::Windows || !fs::is_regular_file(SFX_E2E_WINDOWS_STUB))
        GTEST_SKIP() << "no Windows stub";
    Workspace ws;
    fs::path package = ws.Pkg() / "install.exe";
    pack::PackageOptions options;
    std::string archive = pack::BuildZip({FileEntry("a.txt", "text")});
    WriteFile(ws.Out() / "archive.zip", archive);
    pack::WritePackage(SFX_E2E_WINDOWS_STUB, (ws.Out() / "archive.zip").string(), package.string(), options);
    std::string bytes = ReadFile(package);
    size_t table = bytes.size();
    bytes += "not a signature!";
    size_t directory = Get32(bytes, 0x3C) + 24 + 96 + 4 * 8;
    for (int i = 0; i < 4; ++i) {
        bytes[directory + size_t(i)] = char(table >> (8 * i));
        bytes[directory + 4 + size_t(i)] = char(16 >> (8 * i));
    }
    WriteFile(package, bytes);
    sfxtest::ChildResult verified = Capture({SFX_E2E_MKPACKAGE, "--verify", package.string()}, ws.Out());
    EXPECT_EQ(verified.code, 1) << verified.out;
    EXPECT_NE(verified.err.find("the certificate table is no WIN_CERTIFICATE of a signature (length 544501614"),
              std::string::npos) << verified.err;
}

} // namespace
} // namespace e2e
