// SPDX-License-Identifier: Zlib
// Packages past every 32-bit limit, written by mkpackage and read back here
// on their own: the large form in volumes of 1 GiB with their digests,
// entries of 4.5 GiB stored and deflated, entries and a central directory
// past 4 GiB, each archive read whole by unzip, bsdtar and zipfile. The
// payloads are several GiB: a test label of their own, skipped when the
// disk is short of room.
#include <gtest/gtest.h>

#include <sstream>

#include "FakeStub.h"
#include "PackageLayout.h"
#include "ToolPaths.h"
#include "harness/LargePayload.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"

namespace tooltest {

using namespace sfxtest;
namespace {

const uint64_t kGiB = uint64_t(1) << 30;
const uint64_t kNo32 = 0xFFFFFFFFu;

class LargePackageTest : public ::testing::Test {
protected:
    // Skips unless the scratch folder's disk has needed bytes free.
    void NeedRoom(uint64_t needed)
    {
        uint64_t free = FreeBytes(m_scratch.Path());
        if (free < needed)
            GTEST_SKIP() << "needs " << needed / 1000000000 << " GB free in " << m_scratch.Path() << ", has "
                         << free / 1000000000 << " GB";
    }

    ChildResult Tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), MkPackagePath());
        RunOptions options;
        options.environment["TMPDIR"] = m_scratch.Make("tmp");
        options.timeoutSeconds = 1800;
        return RunProgram(args, m_scratch.Path(), options);
    }

    std::string Stub()
    {
        std::string stub = m_scratch / "stub";
        WriteFile(stub, FakeStub(40001), 0755);
        return stub;
    }

    // The SHA-256 of the file at path as sha256sum gives it, in hex.
    std::string Sha256Sum(const std::string& path)
    {
        ChildResult sum = RunProgram({"sha256sum", path}, m_scratch.Path());
        EXPECT_EQ(sum.code, 0) << sum.err;
        return sum.out.substr(0, 64);
    }

    ScratchFolder m_scratch;
};

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

const ZipRecordLayout* Find(const ZipLayout& zip, const std::string& name)
{
    for (const ZipRecordLayout& record : zip.records)
        if (record.name == name)
            return &record;
    ADD_FAILURE() << "no entry " << name;
    return nullptr;
}

// 1 GiB of noise and 4.5 GiB of zeros, stored, and a file after them:
// the large form in six volumes, an entry whose sizes and one whose
// offset need their ZIP64 fields, the ZIP64 end records for a central
// directory past 4 GiB.
TEST_F(LargePackageTest, StoredPayloadOfFiveAndAHalfGiBInVolumesOfOneGiB)
{
    NeedRoom(20 * 1000000000ull);
    std::string source = m_scratch.Make("source");
    LargePayloadShape shape;
    shape.noiseBytes = kGiB;
    shape.noiseFileBytes = kGiB / 2;
    shape.zeroBytes = kZip64ZeroBytes;
    Tree payload = WriteLargePayload(source, shape);
    WriteFile(source + "/zz-after.txt", "after the zeros\n");
    payload["zz-after.txt"] = TreeItem::MakeFile("after the zeros\n");

    std::string first = m_scratch.Make("out") + "/install.bin";
    ChildResult made = Tool({"-q", "--stub", Stub(), "--level", "0", "--volume-size", "1G", "-o", first, source});
    ASSERT_EQ(made.code, 0) << made.err;

    PackageLayout layout = ReadPackageEnd(first);
    EXPECT_TRUE(layout.large);
    EXPECT_EQ(layout.blocks, (std::vector<std::string>{"SFXBIG01", "SHA256VD"}));
    EXPECT_EQ(layout.tailTotal, kNo32);
    EXPECT_EQ(layout.firstVolumeSize, kGiB) << "the first volume is not full";
    EXPECT_LT(layout.stubSize - 40001, 8u);
    EXPECT_EQ(layout.pieceStart, layout.stubSize);
    ASSERT_EQ(layout.volumes.size(), 5u);
    uint64_t total = layout.pieceSize;
    for (size_t i = 0; i < layout.volumes.size(); ++i) {
        EXPECT_LE(layout.volumeSizes[i], kGiB);
        total += layout.volumeSizes[i];
        EXPECT_EQ(Hex(layout.digests[i]), Sha256Sum(layout.volumes[i])) << layout.volumes[i];
    }
    EXPECT_EQ(layout.digests.size(), layout.volumes.size());
    EXPECT_EQ(total, layout.totalSize);

    // The archive, joined as the stub joins it.
    std::string archive = m_scratch / "joined.zip";
    JoinArchive(first, archive);
    EXPECT_EQ(FileSize(archive), layout.totalSize);
    ZipLayout zip = ReadZipLayout(archive);
    EXPECT_TRUE(zip.zip64End);
    EXPECT_EQ(zip.classicCount, zip.count);
    EXPECT_EQ(zip.classicDirectoryStart, kNo32);
    EXPECT_GT(zip.directoryStart, 4 * kGiB);
    if (const ZipRecordLayout* zeros = Find(zip, "zeros.bin")) {
        EXPECT_TRUE(zeros->zip64Field && zeros->localZip64Field);
        EXPECT_EQ(zeros->fixedUncompressed, kNo32);
        EXPECT_EQ(zeros->fixedCompressed, kNo32);
        EXPECT_EQ(zeros->uncompressed, kZip64ZeroBytes);
        EXPECT_EQ(zeros->compressed, kZip64ZeroBytes);
        EXPECT_NE(zeros->fixedOffset, kNo32);
        EXPECT_EQ(zeros->versionNeeded, 45);
        EXPECT_EQ(zeros->localVersionNeeded, 45);
    }
    if (const ZipRecordLayout* after = Find(zip, "zz-after.txt")) {
        EXPECT_TRUE(after->zip64Field);
        EXPECT_FALSE(after->localZip64Field);
        EXPECT_EQ(after->fixedOffset, kNo32);
        EXPECT_GT(after->offset, 4 * kGiB);
        EXPECT_EQ(after->uncompressed, 16u);
        EXPECT_EQ(after->versionNeeded, 45);
    }
    if (const ZipRecordLayout* noise = Find(zip, "noise/part-000.bin")) {
        EXPECT_FALSE(noise->zip64Field || noise->localZip64Field);
        EXPECT_EQ(noise->versionNeeded, 20);
    }
    EXPECT_EQ(CheckWithOtherReaders(archive, payload), "");
}

// Zeros deflate to little: an entry of 4.5 GiB in an archive of a few MB,
// its sizes in ZIP64 fields, in a package of the classic form.
TEST_F(LargePackageTest, DeflatedEntryOfFourAndAHalfGiB)
{
    NeedRoom(2 * 1000000000ull);
    std::string source = m_scratch.Make("source");
    LargePayloadShape shape;
    shape.zeroBytes = kZip64ZeroBytes;
    Tree payload = WriteLargePayload(source, shape);

    std::string first = m_scratch.Make("out") + "/install.bin";
    ChildResult made = Tool({"-q", "--stub", Stub(), "-o", first, source});
    ASSERT_EQ(made.code, 0) << made.err;
    PackageLayout layout = ReadPackageEnd(first);
    EXPECT_FALSE(layout.large);
    EXPECT_TRUE(layout.blocks.empty());
    EXPECT_LT(layout.totalSize, uint64_t(64) << 20);

    std::string archive = m_scratch / "joined.zip";
    JoinArchive(first, archive);
    ZipLayout zip = ReadZipLayout(archive);
    EXPECT_FALSE(zip.zip64End);
    if (const ZipRecordLayout* zeros = Find(zip, "zeros.bin")) {
        EXPECT_TRUE(zeros->zip64Field && zeros->localZip64Field);
        EXPECT_EQ(zeros->fixedUncompressed, kNo32);
        EXPECT_EQ(zeros->uncompressed, kZip64ZeroBytes);
        EXPECT_LT(zeros->compressed, uint64_t(64) << 20);
        EXPECT_EQ(zeros->localFixedCompressed, kNo32);
        EXPECT_EQ(zeros->versionNeeded, 45);
    }
    EXPECT_EQ(CheckWithOtherReaders(archive, payload), "");
}

// One file past the tail's limits, with the options: the piece before the
// large block, the options block between it and the tail.
TEST_F(LargePackageTest, OneFileOfTheLargeFormWithOptions)
{
    NeedRoom(6 * 1000000000ull);
    std::string source = m_scratch.Make("source");
    LargePayloadShape shape;
    shape.noiseBytes = 2 * kGiB + 12345;
    Tree payload = WriteLargePayload(source, shape);

    std::string first = m_scratch.Make("out") + "/install.bin";
    ChildResult made = Tool({"-q", "--stub", Stub(), "--level", "0", "--progress=Large \xE2\x80\x93 Setup",
                             "--exit-code", "-o", first, source});
    ASSERT_EQ(made.code, 0) << made.err;
    PackageLayout layout = ReadPackageEnd(first);
    EXPECT_TRUE(layout.large);
    EXPECT_EQ(layout.blocks, (std::vector<std::string>{"SFXBIG01", "SFXOPT01"}));
    EXPECT_EQ(layout.optionFlags, 5u);
    EXPECT_EQ(layout.title, "Large \xE2\x80\x93 Setup");
    EXPECT_TRUE(layout.volumes.empty());
    EXPECT_EQ(layout.pieceSize, layout.totalSize);
    EXPECT_EQ(layout.firstVolumeSize % 8, 0u);
    EXPECT_EQ(layout.firstVolumeSize, layout.stubSize + layout.pieceSize + 28 + 20 + layout.title.size() + 16 + 1);

    std::string archive = m_scratch / "joined.zip";
    JoinArchive(first, archive);
    EXPECT_EQ(CheckWithOtherReaders(archive, payload), "");
}

// The large form signed while packing: the Windows stub, volumes of 1 GiB
// and the options block; osslsigncode signs the first volume, which must
// still read as the package (mkpackage checks it before it puts it in
// place, and --verify again here), within the volume size.
TEST_F(LargePackageTest, TheLargeFormSignedWhilePacking)
{
    const char* windowsStub = SFX_WIN32_STUB_PATH;
    if (!*windowsStub || !PathExists(windowsStub))
        GTEST_SKIP() << "no Windows stub built";
    NeedRoom(12 * 1000000000ull);
    std::string source = m_scratch.Make("source");
    LargePayloadShape shape;
    shape.noiseBytes = 2 * kGiB + 4321;
    WriteLargePayload(source, shape);
    std::string keys = m_scratch.Make("keys");
    ChildResult made = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                   keys + "/key.pem", "-out", keys + "/cert.pem", "-days", "2", "-subj",
                                   "/CN=Package test signer"},
                                  m_scratch.Path());
    ASSERT_EQ(made.code, 0) << made.err;

    std::string out = m_scratch.Make("out");
    std::string first = out + "/install.exe";
    std::string sign = "osslsigncode sign -certs '" + keys + "/cert.pem' -key '" + keys +
                       "/key.pem' -n 'Package test' -in {in} -out {out}";
    made = Tool({"-q", "--stub", windowsStub, "--level", "0", "--volume-size", "1G", "--sign-command", sign,
                 "--progress=Signed Setup", "--pass-arguments", "-o", first, source});
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_LE(FileSize(first), kGiB);
    EXPECT_EQ(FileSize(out + "/install.z01"), kGiB);
    EXPECT_TRUE(PathExists(out + "/install.z02"));
    EXPECT_FALSE(PathExists(out + "/install.z03"));

    ChildResult checked = RunProgram({"osslsigncode", "verify", "-CAfile", keys + "/cert.pem", "-in", first},
                                     m_scratch.Path());
    EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
    ChildResult listed = Tool({"--verify", "--list", first});
    EXPECT_EQ(listed.code, 0) << listed.err;
    for (const char* line : {"option: progress window, title 'Signed Setup'\n", "option: pass arguments\n",
                             "noise/part-000.bin\t", ", has a certificate table"})
        EXPECT_NE(listed.out.find(line), std::string::npos) << line << " not in\n" << listed.out;
    EXPECT_NE(listed.out.find(" in 3 volumes, "), std::string::npos) << listed.out;
}

} // namespace
} // namespace tooltest
