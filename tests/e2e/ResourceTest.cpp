// SPDX-License-Identifier: Zlib
// The icon, version information and manifest that mkpackage writes into a
// Windows package, checked by readers of their own: wrestool, the cross
// objdump, osslsigncode, and Windows itself (a probe program under Wine
// calling GetFileVersionInfoA, VerQueryValueA and FindResourceA); the
// package still installs. And what mkpackage refuses, with nothing written.
#include "StubCase.h"

#include <algorithm>
#include <sstream>

#include "IcoFile.h"
#include "harness/ChildProcess.h"

namespace e2e {
namespace {

// Runs mkpackage and outside tools as child processes and compares what they report with the input
// each test built. The fixture first writes a payload archive, Pack turns a test's options into
// one mkpackage call, and the tests then read the first volume back and in two cases install from
// it. Refusals are rows of a table: each row prepares its inputs, the workspace is sealed, and the
// run must give the row's status and message and leave the sealed tree unchanged. A ToolRun
// carries every tool's result, so the checks on status and text look alike throughout.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program found on PATH (or given by path) with arguments; stdout
// and stderr go through files in folder.
ToolRun RunTool(const std::vector<std::string>& argv, const fs::path& folder)
{
    sfxtest::RunOptions options;
    options.logFolder = folder.string();
    sfxtest::ChildResult child = sfxtest::RunProgram(argv, options);
    ToolRun run;
    // A program that never started and one that did not exit by itself both give -1, so a check
    // for status 0 fails for either. Only the first replaces err, with a text that names the
    // program.
    run.status = child.started && child.exited ? child.code : -1;
    run.out = child.out;
    run.err = child.started ? child.err : "cannot start " + argv[0];
    return run;
}

// Low byte first, as .ico, bitmap and PE fields are stored: 0x0118 gives the bytes 18 01. The
// brace form builds the string from the two chars themselves, so zero bytes are kept and Le16(0)
// is two bytes long, not empty.
std::string Le16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(uint16_t(v & 0xFFFF)) + Le16(uint16_t(v >> 16)); }

// An .ico of the images, laid out as wrestool writes one back: the
// directory, then each image in order.
std::string BuildIco(const std::vector<pack::IconImage>& images)
{
    std::string out = Le16(0) + Le16(1) + Le16(uint16_t(images.size()));
    // Image data begins behind the 6-byte header and one 16-byte entry per image: five images put
    // the first at 6 + 80 = 86. Each entry then moves the offset on by its image's size.
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (const pack::IconImage& image : images) {
        out += std::string{char(image.width), char(image.height), char(image.colorCount), char(image.reserved)};
        out += Le16(image.planes) + Le16(image.bitCount) + Le32(uint32_t(image.data.size())) + Le32(offset);
        offset += uint32_t(image.data.size());
    }
    // Must go through the images in the same order as the loop above, or the offsets already
    // written would point at the wrong data.
    for (const pack::IconImage& image : images)
        out += image.data;
    return out;
}

// A 32-bit bitmap image of size pixels: large ones make the resource
// section outgrow its page, so that the base relocations must move.
pack::IconImage BitmapImage(unsigned size, uint32_t seed)
{
    pack::IconImage image;
    // The directory has one byte for each side, and 0 stands for 256 there: 256 % 256 is 0, while
    // 128 stays 128.
    image.width = uint8_t(size % 256);
    image.height = uint8_t(size % 256);
    image.planes = 1;
    image.bitCount = 32;
    // A 40-byte bitmap header. The height is doubled because an icon's bitmap counts the colour
    // rows and the mask rows together. Mask rows are one bit per pixel, padded to 4 bytes: for
    // size 128, (128 + 31) / 32 * 4 = 16 bytes a row, 2048 in all. With 65536 bytes of pixels the
    // whole image is 40 + 65536 + 2048 = 67624 bytes.
    image.data = Le32(40) + Le32(size) + Le32(2 * size) + Le16(1) + Le16(32) + Le32(0) +
                 Le32(size * size * 4 + size * ((size + 31) / 32) * 4) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
    image.data += NoiseBytes(size * size * 4, seed);
    // The mask, all zero. Its length has to agree with the second term of the image size in the
    // header above.
    image.data += std::string(size * ((size + 31) / 32) * 4, '\0');
    return image;
}

// Has an execution level but no application element and no activeCodePage, so mkpackage has to add
// the whole of kAddedCodePage. The comment and line breaks matter too: the test compares the
// written manifest byte for byte.
const char kElevation[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>\n"
    "    <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\n"
    "  </requestedPrivileges></security></trustInfo>\n"
    "  <!-- set by mkpackage -->\n"
    "</assembly>\n";

// What mkpackage adds to a manifest without an application element.
const char kAddedCodePage[] =
    "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings><activeCodePage "
    "xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage></windowsSettings>"
    "</application>";

// Sets up one archive and one workspace for the Windows target. The refusal tests derive from it,
// so they start from the same valid payload and differ only in the options they pass.
class WindowsResourceTest : public StubCase, public ::testing::Test {
protected:
    void SetUp() override
    {
        UseTarget(TargetKind::Windows);
        // A skip or a fatal failure inside UseTarget returns from that call only, not from SetUp,
        // so it has to be asked for here before T() is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_entries = SamplePayload();
        // The archive must hold the program under the very name that Pack passes with --setup.
        m_entries.push_back(ProgramEntry(T().SetupName()));
        m_zip = m_ws.Out() / "payload.zip";
        WriteFile(m_zip, Archive(m_entries));
        fs::create_directories(m_ws.Pkg());
    }

    ToolRun MkPackage(std::vector<std::string> args)
    {
        args.insert(args.begin(), SFX_E2E_NATIVE_MKPACKAGE);
        return RunTool(args, m_ws.Out());
    }

    // The test's options come after the default --stub. Rows such as native_stub give --stub a
    // second time and expect their own file to be the one refused, so this order matters.
    ToolRun Pack(const std::vector<std::string>& options)
    {
        std::vector<std::string> args = {"-q", "--stub", T().Stub().string(), "--setup", T().SetupName()};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-o", FirstVolume().string(), m_zip.string()});
        return MkPackage(args);
    }

    // The DLL names that objdump finds in the import table, sorted.
    std::string Imports(const fs::path& program)
    {
        ToolRun run = RunTool({"i686-w64-mingw32-objdump", "-p", program.string()}, m_ws.Out());
        // Not fatal, so a failing objdump still yields a list, possibly an empty one. Two empty
        // lists would compare equal in the caller; this check is what fails the test then.
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> names;
        std::istringstream lines(run.out);
        // Skips the colon and the blank behind it: "DLL Name: KERNEL32.dll" gives "KERNEL32.dll".
        for (std::string line; std::getline(lines, line);)
            if (line.find("DLL Name:") != std::string::npos)
                names.push_back(line.substr(line.find(':') + 2));
        // Makes the comparison of two programs independent of the order of their import tables.
        // Duplicates stay in the list.
        std::sort(names.begin(), names.end());
        std::string all;
        for (const std::string& name : names)
            all += name + " ";
        return all;
    }

    // What m_zip holds, and what an installation is checked against. A test that adds an entry has
    // to write m_zip again, or the two no longer agree.
    std::vector<pack::ZipEntry> m_entries;
    fs::path m_zip;
};

TEST_F(WindowsResourceTest, EveryOptionIsReadBackByOtherReadersAndThePackageInstalls)
{
    std::vector<pack::IconImage> images = pack::ParseIco(ReadFile(SFX_E2E_ICON));
    images.push_back(BitmapImage(128, 7)); // 64 KiB more: the relocations move
    std::string ico = BuildIco(images);
    fs::path icon = m_ws.Out() / "app.ico";
    fs::path manifest = m_ws.Out() / "app.manifest";
    WriteFile(icon, ico);
    WriteFile(manifest, kElevation);

    ToolRun packed = Pack({"--icon", icon.string(), "--file-version", "3.4.65535.0", "--version-info",
                           "CompanyName=Example Ltd", "--version-info", "ProductName=Example Product",
                           "--version-info", "LegalCopyright=(c) 2026 Example", "--version-info",
                           "ProductVersion=3.4 beta", "--manifest", manifest.string()});
    ASSERT_EQ(packed.status, 0) << packed.err;
    fs::path first = FirstVolume();

    // wrestool: the group and its images give back the .ico byte for byte.
    fs::path extracted = m_ws.Out() / "group.ico";
    ToolRun wres = RunTool({"wrestool", "-x", "-t14", "-n1", "-o", extracted.string(), first.string()}, m_ws.Out());
    ASSERT_EQ(wres.status, 0) << wres.err;
    // wrestool (icoutils 0.32) writes as many stray bytes as the group
    // resource has behind the last image, for the stub as windres links it
    // too: the file is compared as far as its directory reaches.
    std::string rebuilt = ReadFile(extracted);
    // The length is checked first and fatally, since the checks below take the first ico.size()
    // bytes for a complete icon file.
    ASSERT_GE(rebuilt.size(), ico.size());
    EXPECT_TRUE(rebuilt.compare(0, ico.size(), ico) == 0) << "wrestool's icon differs from the input";
    EXPECT_TRUE(pack::ParseIco(rebuilt.substr(0, ico.size())).size() == images.size());
    // Icon resources are numbered from 1 in the order of the .ico, so images[0] is expected as
    // icon 1. Reading each one raw checks the stored bytes without the directory that wrestool
    // rebuilds for a group.
    for (size_t i = 0; i < images.size(); ++i) {
        fs::path image = m_ws.Out() / ("icon" + std::to_string(i + 1));
        wres = RunTool({"wrestool", "-x", "--raw", "-t3", "-n" + std::to_string(i + 1), "-o", image.string(),
                        first.string()},
                       m_ws.Out());
        ASSERT_EQ(wres.status, 0) << wres.err;
        EXPECT_TRUE(ReadFile(image) == images[i].data) << "icon image " << i + 1;
    }
    fs::path manifestOut = m_ws.Out() / "manifest.out";
    wres = RunTool({"wrestool", "-x", "--raw", "-t24", "-n1", "-o", manifestOut.string(), first.string()}, m_ws.Out());
    // The manifest as given, with the activeCodePage UTF-8 that the stub
    // needs added in its namespace.
    std::string withCodePage = kElevation;
    // Searches from the end for the closing tag of the root element, so the addition becomes its
    // last child: it stands behind the line break after the comment and directly before
    // </assembly>.
    withCodePage.insert(withCodePage.rfind("</assembly>"), kAddedCodePage);
    EXPECT_EQ(ReadFile(manifestOut), withCodePage);
    // The addition is reported on stderr although the run succeeds and Pack passes -q.
    EXPECT_NE(packed.err.find("has no activeCodePage UTF-8"), std::string::npos) << packed.err;

    // objdump reads the image and finds the stub's imports.
    EXPECT_EQ(Imports(first), Imports(T().Stub()));

    // Windows reads the versions, the strings, the manifest and the group.
    RunRequest probe = Request({T().HostPath(first), "CompanyName", "ProductName", "LegalCopyright", "FileVersion",
                                "ProductVersion", "FileDescription"});
    // Replaces the program of the request, so the probe runs and the package is only its first
    // argument. The keys follow, and the probe prints its string lines in their order, which the
    // expected text repeats.
    probe.program = SFX_E2E_RESOURCE_PROBE;
    RunResult read = T().Run(probe);
    EXPECT_EQ(read.exitCode, 0) << read.output;
    // The fixed product version follows --file-version, while the ProductVersion string keeps the
    // text given for it, "3.4 beta". FileVersion was not given as a string and is derived from the
    // number; FileDescription was not given at all and comes from the stub. 65535 is the largest
    // value a 16-bit version part can hold.
    std::string expected = "fixed 3.4.65535.0 3.4.65535.0\n"
                           "string CompanyName=Example Ltd\n"
                           "string ProductName=Example Product\n"
                           "string LegalCopyright=(c) 2026 Example\n"
                           "string FileVersion=3.4.65535.0\n"
                           "string ProductVersion=3.4 beta\n"
                           "string FileDescription=Setup\n"
                           "manifest " + std::to_string(withCodePage.size()) + "\n"
                           "icons " + std::to_string(images.size()) + "\n";
    std::string output = read.output;
    // The probe's stdout is in text mode, where Windows writes each line end as \r\n.
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    EXPECT_EQ(output, expected);

    // mkpackage's own listing.
    ToolRun list = MkPackage({"--verify", "--list", first.string()});
    EXPECT_EQ(list.status, 0) << list.err;
    // The sizes are listed in the order of the .ico, so the bitmap added by this test stands last,
    // behind the 256x256 image.
    EXPECT_NE(list.out.find("icon: 16x16, 32x32, 48x48, 256x256, 128x128\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("version: file 3.4.65535.0, product 3.4.65535.0\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("version: CompanyName=Example Ltd\n"), std::string::npos) << list.out;

    // The package installs as one with the plain stub does.
    m_ws.Seal();
    // Runs the package itself, on a workspace sealed after packing, so the package does not count
    // as a change made by the installation.
    RunResult result = T().Run(Request());
    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), m_entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();

    // osslsigncode signs the package and verifies the signature.
    fs::path key = m_ws.Out() / "key.pem", cert = m_ws.Out() / "cert.pem", signedFile = m_ws.Out() / "signed.exe";
    // A self-signed certificate, so the same file can serve as signing certificate here and as
    // -CAfile when verifying. With -nodes the key has no passphrase and nothing has to be typed
    // in.
    ToolRun made = RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(),
                            "-out", cert.string(), "-days", "2", "-subj", "/CN=sfxstub test"},
                           m_ws.Out());
    ASSERT_EQ(made.status, 0) << made.err;
    ToolRun sign = RunTool({"osslsigncode", "sign", "-certs", cert.string(), "-key", key.string(), "-in",
                            first.string(), "-out", signedFile.string()},
                           m_ws.Out());
    ASSERT_EQ(sign.status, 0) << sign.out << sign.err;
    ToolRun verify =
        RunTool({"osslsigncode", "verify", "-CAfile", cert.string(), "-in", signedFile.string()}, m_ws.Out());
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
}

// --elevation sets the level in the stub's own manifest (or the one
// given), which keeps its UTF-8 code page; --list shows both, and so does
// wrestool's copy of the manifest.
TEST_F(WindowsResourceTest, ElevationAndCodePageAreWrittenAndListed)
{
    // Each pass packs to the same FirstVolume() and extracts to the same manifest.out, so later
    // passes also rely on the earlier package being replaced.
    for (const char* level : {"requireAdministrator", "highestAvailable", "asInvoker"}) {
        SCOPED_TRACE(level);
        ToolRun packed = Pack({"--elevation", level});
        ASSERT_EQ(packed.status, 0) << packed.err;
        fs::path manifest = m_ws.Out() / "manifest.out";
        ToolRun wres =
            RunTool({"wrestool", "-x", "--raw", "-t24", "-n1", "-o", manifest.string(), FirstVolume().string()}, m_ws.Out());
        ASSERT_EQ(wres.status, 0) << wres.err;
        std::string text = ReadFile(manifest);
        EXPECT_NE(text.find(std::string("<requestedExecutionLevel level=\"") + level + "\" uiAccess=\"false\"/>"),
                  std::string::npos) << text;
        EXPECT_NE(text.find(">UTF-8</activeCodePage>"), std::string::npos) << text;
        ToolRun list = MkPackage({"--list", FirstVolume().string()});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_NE(list.out.find(std::string("manifest: execution level ") + level + "\n"), std::string::npos) << list.out;
        EXPECT_NE(list.out.find("manifest: code page UTF-8\n"), std::string::npos) << list.out;
    }

    // A manifest of its own, its application element prefixed: the code
    // page goes into that element, in its namespace, and so does the level.
    fs::path given = m_ws.Out() / "prefixed.manifest";
    // The root declares only the prefix asmv1 and no default namespace. An element added without a
    // prefix or an xmlns of its own would therefore be in no namespace. The level starts as
    // asInvoker, so finding requireAdministrator later shows that the prefixed element was
    // changed.
    WriteFile(given, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<asmv1:assembly xmlns:asmv1=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
                     "<asmv3:trustInfo xmlns:asmv3=\"urn:schemas-microsoft-com:asm.v3\"><asmv3:security>"
                     "<asmv3:requestedPrivileges><asmv3:requestedExecutionLevel level=\"asInvoker\"/>"
                     "</asmv3:requestedPrivileges></asmv3:security></asmv3:trustInfo>\n"
                     "<asmv3:application xmlns:asmv3=\"urn:schemas-microsoft-com:asm.v3\"></asmv3:application>\n"
                     "</asmv1:assembly>\n");
    ToolRun packed = Pack({"--manifest", given.string(), "--elevation", "requireAdministrator"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    ToolRun list = MkPackage({"--list", FirstVolume().string()});
    EXPECT_NE(list.out.find("manifest: execution level requireAdministrator\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("manifest: code page UTF-8\n"), std::string::npos) << list.out;
    fs::path manifest = m_ws.Out() / "manifest.out";
    RunTool({"wrestool", "-x", "--raw", "-t24", "-n1", "-o", manifest.string(), FirstVolume().string()}, m_ws.Out());
    // windowsSettings has to take over the prefix asmv3 of the element around it. The text
    // searched for stops behind "activeCodePage ", so the attributes that follow are left to the
    // --list check above.
    EXPECT_NE(ReadFile(manifest).find("<asmv3:application xmlns:asmv3=\"urn:schemas-microsoft-com:asm.v3\">"
                                      "<asmv3:windowsSettings><activeCodePage "),
              std::string::npos) << ReadFile(manifest);
}

TEST_F(WindowsResourceTest, WithoutResourceOptionsThePackageBeginsWithTheStubAsBuilt)
{
    ToolRun packed = Pack({});
    ASSERT_EQ(packed.status, 0) << packed.err;
    std::string stub = StubBytes();
    std::string first = ReadFile(FirstVolume());
    // Strictly longer, since the archive has to follow the stub. It also means that the comparison
    // below covers the whole stub.
    ASSERT_GT(first.size(), stub.size());
    EXPECT_TRUE(first.compare(0, stub.size(), stub) == 0) << "the stub's bytes changed";
}

// A larger icon makes a larger stub: the volumes are cut for the changed
// stub's size, and the package still installs from its volumes.
TEST_F(WindowsResourceTest, VolumesAreCutForTheChangedStub)
{
    // SetUp has already written m_zip, so the archive is made anew with the larger payload. Noise
    // hardly compresses, so about 150000 bytes have to be spread over the volumes.
    m_entries.push_back(FileEntry("data/noise.bin", NoiseBytes(150000, 3)));
    WriteFile(m_zip, Archive(m_entries));
    std::vector<pack::IconImage> images = {BitmapImage(128, 9)};
    fs::path icon = m_ws.Out() / "big.ico";
    WriteFile(icon, BuildIco(images));
    // Room for the stub, the 64 KiB icon and some archive.
    const uint64_t volumeSize = (fs::file_size(T().Stub()) / 1024 + 80) * 1024;
    // volumeSize is the stub's size rounded down to whole KiB plus 80 KiB. Of these 81920 bytes
    // the icon image takes 67624, which leaves less than 14296 for the archive, so it cannot fit
    // into the first volume.
    ToolRun packed = Pack({"--icon", icon.string(), "--volume-size", std::to_string(volumeSize)});
    ASSERT_EQ(packed.status, 0) << packed.err;
    // Counted with the plain stub's size, the first volume would be 64 KiB
    // too long.
    EXPECT_EQ(fs::file_size(FirstVolume()), volumeSize) << "the first volume is filled to the volume size";
    // Without another volume the installation below would not show that split packages work, so
    // the test stops here.
    ASSERT_TRUE(fs::exists(VolumeName(FirstVolume().string(), "z", 1)));
    ToolRun verify = MkPackage({"--verify", FirstVolume().string()});
    EXPECT_EQ(verify.status, 0) << verify.err;

    m_ws.Seal();
    RunResult result = T().Run(Request());
    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), m_entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

TEST_F(WindowsResourceTest, AVersionAloneKeepsTheStubsOtherStringsAndItsIcon)
{
    ToolRun packed = Pack({"--file-version", "1.2.3.4"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    ToolRun list = MkPackage({"--verify", "--list", FirstVolume().string()});
    EXPECT_NE(list.out.find("icon: 16x16, 32x32, 48x48, 256x256\n"), std::string::npos) << list.out;
    // One option sets both fixed versions, and the FileVersion string checked below follows it as
    // well.
    EXPECT_NE(list.out.find("version: file 1.2.3.4, product 1.2.3.4\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("version: FileDescription=Setup\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("version: OriginalFilename=sfxstub.exe\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("version: FileVersion=1.2.3.4\n"), std::string::npos) << list.out;
}

// One refused call. prepare is a plain function pointer, so the lambdas in the table cannot
// capture anything and get the folder and both stubs as arguments. The label becomes part of the
// test's name and must be unique, made of letters, digits and underscores.
struct RefusalRow {
    const char* label;
    // Writes what the case needs into folder; returns mkpackage's options.
    std::vector<std::string> (*prepare)(const fs::path& folder, const fs::path& windowsStub, const fs::path& nativeStub);
    // In the table, 2 goes with an option value that is malformed in itself, and 1 with an input
    // file that does not serve or does not fit the options.
    int status;
    // Looked for anywhere in stderr, so a row may give only the part that matters.
    const char* message;
};

std::string Stub(const fs::path& stub) { return ReadFile(stub); }

std::vector<std::string> IconOf(const fs::path& folder, const std::string& bytes)
{
    WriteFile(folder / "bad.ico", bytes);
    return {"--icon", (folder / "bad.ico").string()};
}

// A directory of one 16x16 image with 32 bits per pixel. It is 6 + 16 = 22 bytes long, so an
// offset of 22 puts the data directly behind it. The size is written as given, whether or not that
// much data follows.
std::string GoodIcoHead(uint32_t size, uint32_t offset)
{
    return Le16(0) + Le16(1) + Le16(1) + std::string{16, 16, 0, 0} + Le16(1) + Le16(32) + Le32(size) + Le32(offset);
}

const RefusalRow kRefusals[] = {
    {"ico_not_an_icon",
     [](const fs::path& f, const fs::path&, const fs::path&) { return IconOf(f, "GIF89a not an icon"); }, 1,
     "bad.ico: not a usable .ico file: no icon header"},
    {"ico_without_images",
     [](const fs::path& f, const fs::path&, const fs::path&) { return IconOf(f, Le16(0) + Le16(1) + Le16(0)); }, 1,
     "not a usable .ico file: it holds no image"},
    {"ico_directory_cut_short",
     [](const fs::path& f, const fs::path&, const fs::path&) { return IconOf(f, Le16(0) + Le16(1) + Le16(3)); }, 1,
     "the image directory is cut short"},
    {"ico_image_beyond_the_end",
     [](const fs::path& f, const fs::path&, const fs::path&) {
         // The entry claims bytes 22 to 122, but with the 8 bytes of the PNG signature the file
         // ends at 30.
         return IconOf(f, GoodIcoHead(100, 22) + "\x89PNG\r\n\x1a\n");
     },
     1, "image 1 lies outside the file"},
    {"ico_image_neither_png_nor_bitmap",
     [](const fs::path& f, const fs::path&, const fs::path&) {
         // The text is exactly 12 bytes long, as the entry says, so the image lies within the file
         // and only its content can be refused.
         return IconOf(f, GoodIcoHead(12, 22) + "hello, world");
     },
     1, "image 1 is neither a PNG nor a bitmap"},
    {"native_stub",
     [](const fs::path&, const fs::path&, const fs::path& native) {
         return std::vector<std::string>{"--stub", native.string(), "--file-version", "1.0.0.0"};
     },
     1, "need the Windows stub (sfxstub.exe): this stub is no Windows program"},
    {"stub_with_data_behind_it",
     [](const fs::path& f, const fs::path& windows, const fs::path&) {
         WriteFile(f / "long.exe", Stub(windows) + "appended");
         return std::vector<std::string>{"--stub", (f / "long.exe").string(), "--file-version", "1.0.0.0"};
     },
     1, "data follows the sections"},
    {"signed_stub",
     [](const fs::path& f, const fs::path& windows, const fs::path&) {
         // The certificate table's directory entry set, as signing does.
         std::string image = Stub(windows);
         // The offset of the PE header, from its two low bytes at 0x3C. The casts keep a byte such
         // as 0x80 from becoming negative: 80 00 gives 128.
         uint32_t pe = uint8_t(image[0x3C]) | uint8_t(image[0x3D]) << 8;
         // From the PE signature, 24 bytes lead to the optional header, 96 more to its data
         // directories in a 32-bit image, and 8 * 4 to entry 4, the certificate table. With pe =
         // 128 that is byte 280. The entry names the old file size as its offset and 8 as its
         // size, which matches the 8 bytes appended below.
         image.replace(pe + 24 + 96 + 8 * 4, 8, Le32(uint32_t(image.size())) + Le32(8));
         WriteFile(f / "signed.exe", image + std::string(8, '\0'));
         return std::vector<std::string>{"--stub", (f / "signed.exe").string(), "--file-version", "1.0.0.0"};
     },
     1, "signed.exe: this is a signed file, not a stub"},
    {"manifest_not_xml",
     [](const fs::path& f, const fs::path&, const fs::path&) {
         WriteFile(f / "m.xml", "just text");
         return std::vector<std::string>{"--manifest", (f / "m.xml").string()};
     },
     1, "not an application manifest"},
    {"version_three_parts",
     [](const fs::path&, const fs::path&, const fs::path&) {
         return std::vector<std::string>{"--file-version", "1.2.3"};
     },
     2, "invalid file version '1.2.3'"},
    {"version_part_too_large",
     [](const fs::path&, const fs::path&, const fs::path&) {
         // One more than 65535, which the first test accepts as a version part.
         return std::vector<std::string>{"--file-version", "1.2.3.65536"};
     },
     2, "invalid file version '1.2.3.65536'"},
    {"version_not_a_number",
     [](const fs::path&, const fs::path&, const fs::path&) {
         return std::vector<std::string>{"--file-version", "1.2.x.4"};
     },
     2, "invalid file version"},
    {"unknown_version_key",
     [](const fs::path&, const fs::path&, const fs::path&) {
         return std::vector<std::string>{"--version-info", "Author=me"};
     },
     2, "invalid --version-info 'Author=me': give KEY=VALUE with one of the keys CompanyName"},
    {"version_value_too_long",
     [](const fs::path&, const fs::path&, const fs::path&) {
         // One character over the limit of 256.
         return std::vector<std::string>{"--version-info", "Comments=" + std::string(257, 'x')};
     },
     2, "longer than 256 characters"},
    {"manifest_of_another_code_page",
     [](const fs::path& f, const fs::path&, const fs::path&) {
         WriteFile(f / "m.xml", "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
                                "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings>"
                                "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">"
                                "Legacy</activeCodePage></windowsSettings></application></assembly>");
         return std::vector<std::string>{"--manifest", (f / "m.xml").string()};
     },
     1, "m.xml: the manifest sets activeCodePage Legacy: the stub takes names beyond ASCII as they are only with UTF-8"},
    {"manifest_without_an_end_to_add_the_code_page_before",
     [](const fs::path& f, const fs::path&, const fs::path&) {
         WriteFile(f / "m.xml", "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"/>");
         return std::vector<std::string>{"--manifest", (f / "m.xml").string()};
     },
     1, "m.xml: the manifest has no end of its assembly element to add activeCodePage UTF-8 before"},
    {"elevation_without_a_level_in_the_manifest",
     [](const fs::path& f, const fs::path&, const fs::path&) {
         // The root has a separate end tag, unlike in the row before, so there is a place for the
         // code page and only the missing level is left to refuse.
         WriteFile(f / "m.xml", "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"></assembly>");
         return std::vector<std::string>{"--manifest", (f / "m.xml").string(), "--elevation", "highestAvailable"};
     },
     1, "m.xml: the manifest has no requestedExecutionLevel for --elevation to set"},
    {"elevation_unknown",
     [](const fs::path&, const fs::path&, const fs::path&) {
         return std::vector<std::string>{"--elevation", "root"};
     },
     2, "invalid --elevation 'root': give asInvoker, highestAvailable or requireAdministrator"},
    {"version_value_not_utf8",
     [](const fs::path&, const fs::path&, const fs::path&) {
         // In UTF-8 the byte E9 opens a sequence of three bytes, but a plain t follows it, and the
         // second E9 ends the text.
         return std::vector<std::string>{"--version-info", "Comments=\xE9t\xE9"};
     },
     2, "it is not UTF-8"},
};

class WindowsResourceRefusal : public WindowsResourceTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(WindowsResourceRefusal, IsRefusedWithItsMessageAndNothingWritten)
{
    // Inputs go below out, which Workspace::Current leaves out of its snapshots.
    fs::path inputs = m_ws.Out() / "inputs";
    fs::create_directories(inputs);
    std::vector<std::string> options = GetParam().prepare(inputs, T().Stub(), SFX_E2E_NATIVE_STUB);
    // Has to come before Pack: Changes compares with this state, so anything mkpackage left
    // outside out would show up in it.
    m_ws.Seal();
    ToolRun run = Pack(options);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(m_ws.Changes(), "");
}

INSTANTIATE_TEST_SUITE_P(E2e, WindowsResourceRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalRow>& info) { return info.param.label; });

} // namespace
} // namespace e2e
