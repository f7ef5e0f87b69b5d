// SPDX-License-Identifier: Zlib
#include "Verify.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "EntryRules.h"
#include "Failure.h"
#include "HostFiles.h"
#include "PackageWriter.h"
#include "StubCheck.h"
#include "PeImage.h"
#include "Progress.h"
#include "StubResources.h"
#include "TempFolder.h"
#include "TextForms.h"
#include "fs/File.h"
#include "fs/FileIo.h"
#include "InputFiles.h"
#include "LittleEndian.h"
#include "Manifest.h"
#include "package/Package.h"
#include "package/PackageEnd.h"
#include "package/VolumeDigests.h"
#include "support/Error.h"

namespace mkpackage {

// Checks a finished package by taking the stub's own path through it, then reports what it found.
// VerifyPackage reads the tail of the first volume, joins the volumes into a temporary archive,
// checks certificate table, options and volume files, and has the archive extracted on trial; each
// step fills part of one PackageReport that later steps read. Faults found here are thrown as
// Failure, while messages from the stub's code travel as StubRefusal until VerifyCommand wraps
// them. This text replaces the temporary archive's path in such messages, since that path differs
// from run to run.
const char kTemporaryArchive[] = "<temporary archive>";

namespace {

// Anything but a regular file counts as absent, so a directory with a volume's name is reported as
// a missing volume. size is left alone when the result is false.
bool StatFile(const std::string& path, uint64_t& size)
{
    host::FileStatus info;
    if (!host::Status(path, info) || !info.regular)
        return false;
    size = info.size;
    return true;
}

// The volumes after the first piece, each of them as long as at most
// what is still missing. A volume behind the last one, which the stub
// never opens, is noted.
std::vector<VolumeReport> CheckVolumes(const std::string& path, const CPackageTail& tail,
                                       std::vector<std::string>& notes)
{
    std::vector<VolumeReport> volumes;
    // Signed, so that a first piece larger than the archive gives a negative number instead of a
    // huge one. With 1000 bytes in all and 400 in the first piece, 600 are expected; volumes of
    // 500 and 100 bytes bring that to 0 and leave number at 3.
    int64_t expected = int64_t(tail.m_totalSize) - tail.m_pieceSize;
    if (expected < 0)
        throw Failure(path, "the first volume holds " + std::to_string(tail.m_pieceSize) +
                                " archive bytes, more than the whole archive of " +
                                std::to_string(tail.m_totalSize));
    int number = 1;
    for (; expected > 0; ++number) {
        VolumeReport volume;
        volume.path = pack::VolumePath(path, tail.m_volumePrefix.m_text, number);
        if (!StatFile(volume.path, volume.size))
            throw Failure(volume.path, "the volume is missing");
        // Tested before the subtraction, so expected stays at 0 or above and the loop ends exactly
        // when the sizes add up.
        if (int64_t(volume.size) > expected)
            throw Failure(volume.path, "the volume is " + std::to_string(volume.size) + " bytes long, " +
                                           std::to_string(int64_t(volume.size) - expected) +
                                           " more than the rest of the archive");
        expected -= int64_t(volume.size);
        volumes.push_back(volume);
    }
    // number is now one past the last volume needed, or 1 when the first piece holds the whole
    // archive.
    std::string extra = pack::VolumePath(path, tail.m_volumePrefix.m_text, number);
    uint64_t size;
    if (StatFile(extra, size))
        notes.push_back(extra + ": beyond the end of the package, never read by the stub (left over from another "
                                "package?)");
    return volumes;
}

// The digests recorded in the first volume, in hex.
std::vector<std::string> RecordedDigests(FileHandle first, const CPackageTail& tail)
{
    std::vector<std::string> digests;
    // The digests lie one after another from m_digestsAt, so the third starts two digest sizes in.
    // A negative count yields none, and a short read ends the list with those read so far.
    for (int32_t i = 0; i < tail.m_digestCount; ++i) {
        unsigned char digest[VOLUME_DIGEST_SIZE];
        if (!ReadExactly(first, digest, sizeof(digest), uint64_t(tail.m_digestsAt) + uint64_t(i) * sizeof(digest)))
            break;
        digests.push_back(pack::HexText(std::string(reinterpret_cast<const char*>(digest), sizeof(digest))));
    }
    return digests;
}

// The icon sizes, version texts and manifest size of a Windows stub.
void PrintResources(const pack::ResourceSummary& summary)
{
    // Parts the stub does not have print no line. Icons of 16 and 32 pixels give "icon: 16x16,
    // 32x32".
    if (!summary.icons.empty()) {
        std::string sizes;
        for (const pack::IconGroupEntry& icon : summary.icons)
            sizes += (sizes.empty() ? "" : ", ") + std::to_string(icon.width) + "x" + std::to_string(icon.height);
        std::printf("icon: %s\n", sizes.c_str());
    }
    if (summary.hasVersion) {
        std::printf("version: file %s, product %s\n", pack::VersionText(summary.version.fileVersion).c_str(),
                    pack::VersionText(summary.version.productVersion).c_str());
        for (const auto& [key, value] : summary.version.strings)
            std::printf("version: %s=%s\n", key.c_str(), pack::Printable(value).c_str());
    }
    if (!summary.manifest.empty()) {
        std::string level = ExecutionLevel(summary.manifest), page = ActiveCodePage(summary.manifest);
        std::printf("manifest: %zu bytes\n", summary.manifest.size());
        std::printf("manifest: execution level %s\n", level.empty() ? "not set" : pack::Printable(level).c_str());
        std::printf("manifest: code page %s\n", page.empty() ? "of the system (no activeCodePage)" : pack::Printable(page).c_str());
    }
}

// Whether the file at path is a program and nothing more: its image ends
// where the file does (a stub without a package).
bool IsBareProgram(const std::string& path, uint64_t size)
{
    // Called when the package tail could not be read, to choose the clearer message. If this test
    // itself fails, the answer is false and the stub's message stands.
    std::string head;
    try {
        head = ReadWhole(path, "the first volume").substr(0, 4096);
        if (pack::LooksLikePe(head))
            return pack::PeImage::ImageExtent(head) == size;
    } catch (const std::exception&) {
        return false;
    }
    // ELF: the section header table ends the file.
    if (head.size() < 64 || head.compare(0, 4, "\x7f" "ELF") != 0)
        return false;
    // Byte 4 of an ELF header is its class, 2 for 64-bit files, and the class decides where the
    // table's offset, entry size and entry count lie. The 64-bit offset is put together from two
    // little endian halves. A table at 9000 with 30 entries of 64 bytes ends at 10920, which must
    // be the file's size.
    bool wide = head[4] == 2;
    uint64_t tableAt = wide ? (uint64_t(pack::Read32(head, 0x2C)) << 32 | pack::Read32(head, 0x28)) : pack::Read32(head, 0x20);
    uint64_t entrySize = pack::Read16(head, wide ? 0x3A : 0x2E), count = pack::Read16(head, wide ? 0x3C : 0x30);
    return tableAt + entrySize * count == size;
}

// A certificate table is a WIN_CERTIFICATE: its length within the table,
// revision 2.0, a PKCS#7 signature. The signature itself is not checked.
void CheckCertificateTable(FileHandle first, const std::string& path, uint64_t size)
{
    int64_t at = FindCertificateTable(first, int64_t(size));
    unsigned char header[8];
    if (at < 0 || !ReadExactly(first, header, 8, uint64_t(at)))
        throw Failure(path, "the certificate table cannot be read");
    std::string bytes(reinterpret_cast<const char*>(header), 8);
    uint32_t length = pack::Read32(bytes, 0);
    // The length includes the 8 header bytes and may not reach past the end of the file: for a
    // table at 5000 in a file of 6000 bytes, 8 to 1000 are accepted.
    if (length < 8 || length > size - uint64_t(at) || pack::Read16(bytes, 4) != 0x0200 || pack::Read16(bytes, 6) != 2)
        throw Failure(path, "the certificate table is no WIN_CERTIFICATE of a signature (length " +
                                std::to_string(length) + ", revision " + std::to_string(pack::Read16(bytes, 4)) +
                                ", type " + std::to_string(pack::Read16(bytes, 6)) + "): the file is not signed");
}

// The volumes joined into joined, as the stub joins them.
void Join(FileHandle first, const std::string& path, const CPackageTail& tail, const std::string& joined)
{
    // Asks for the room before writing anything; when the free space cannot be found out, joining
    // is tried anyway. joined lies in the trial folder, so going up twice names the parent, which
    // the user can change, and not the short-lived folder.
    uint64_t free = 0;
    if (host::FreeSpace(host::FolderOf(joined), free) && free < uint64_t(tail.m_totalSize))
        throw NoRoomToTry("no space to try the extraction in " + host::FolderOf(host::FolderOf(joined)) +
                          ": joining the volumes needs " + std::to_string(tail.m_totalSize) + " bytes, " +
                          std::to_string(free) + " are free (give --verify-dir DIR)");
    try {
        CFile archive(CreateNewFile(joined.c_str(), 0600, nullptr));
        if (!archive.IsOpen())
            throw Failure(joined, std::string("cannot create: ") + std::strerror(errno));
        JoinVolumes(first, path.c_str(), tail, archive.Get(), host::FolderOf(joined).c_str());
        // Some write errors show only when the file is closed, so the result of closing counts as
        // part of writing.
        if (!archive.Close())
            throw Failure(joined, std::string("cannot write: ") + std::strerror(errno));
    } catch (const CError& error) {
        // A CError here comes from the stub's own joining code, so its text is what a user of the
        // package would read.
        throw StubRefusal(error.m_message.m_text);
    }
}

// The entries, extracted as the stub extracts them, and the setup program.
void CheckContents(const std::string& path, const std::string& joined,
                   const std::function<void(uint64_t, uint64_t)>& progress, const std::string& parent,
                   PackageReport& report)
{
    // Needs report.target and report.setupName to be set already. The target decides whether names
    // are treated as Windows treats them, whatever system the check runs on.
    bool windows = report.target == StubTarget::Windows;
    ArchiveContents contents;
    try {
        contents = TryExtraction(joined, report.setupName, progress, windows, parent);
    } catch (const StubRefusal& refusal) {
        throw StubRefusal(pack::ReplaceAll(refusal.what(), joined, kTemporaryArchive));
    } catch (const UnsupportedEntry& error) {
        // The message names the entry alone; Failure adds the package it belongs to.
        throw Failure(path, error.what());
    }
    report.entries = contents.entries;
    report.setupEntry = contents.setupEntry;
    if (windows) {
        std::vector<std::string> names;
        for (const ArchiveEntry& entry : report.entries)
            names.push_back(entry.name);
        // Two names that differ only in case do not fail the package, because the extraction above
        // has already succeeded with them; the user is told that one file is lost.
        if (auto collision = FindCaseCollision(names))
            report.notes.push_back(path + ": '" + collision->first + "' and '" + collision->second +
                                   "' are one name on Windows, which ignores case: one replaces the other");
    }
    // A package that names no setup program passes with an empty setupEntry; one that names a
    // program must have it in the archive.
    if (!report.setupName.empty() && report.setupEntry.empty())
        throw Failure(path, "the setup program '" + report.setupName +
                                "' matches no file of the archive: the stub would start nothing");
    if (windows && !report.setupEntry.empty() && !IsWindowsProgramName(report.setupEntry))
        throw Failure(path, "the setup program '" + report.setupEntry +
                                "' is no program that Windows starts directly (.exe, .com, .bat or .cmd)");
    // Any one of the three execute bits is enough: 0755 and 0744 pass, 0644 does not. The test is
    // left out when the check runs on Windows, where extracted files carry no such bits to judge
    // by.
    if (!windows && !host::kWindows && !report.setupEntry.empty() && !(contents.setupMode & 0111))
        throw Failure(path, "the setup program '" + report.setupEntry +
                                "' has no execute bit: the stub could not start it (chmod +x it, then pack again)");
}

} // namespace

PackageReport VerifyPackage(const std::string& path, const std::function<void(uint64_t, uint64_t)>& progress,
                            const std::string& parent)
{
    host::FileStatus info;
    if (!host::Status(path, info))
        throw Failure(path, std::string("cannot open: ") + std::strerror(errno));
    if (!info.regular)
        throw Failure(path, "not a file");
    // A cheap test over the whole file, made before a folder is created or any volume is joined.
    if (!FindStubMark(path, info.size))
        throw Failure(path, "is not a package made by mkpackage (no stub mark)");

    CFile first(OpenForReading(path.c_str()));
    if (!first.IsOpen())
        throw Failure(path, std::string("cannot open: ") + std::strerror(errno));
    CPackageTail tail;
    PackageReport report;
    // Lives until this function is left, by return or exception, and takes the joined archive with
    // it.
    std::unique_ptr<TempFolder> folder = MakeTrialFolder(parent);
    std::string joined = folder->Path() + "/archive.zip";
    try {
        ReadPackageTail(first.Get(), path.c_str(), tail);
    } catch (const CError& error) {
        // A stub without a package gets a plain statement of that; for any other file the stub's
        // own complaint is passed on.
        if (IsBareProgram(path, info.size))
            throw Failure(path, "is not a package made by mkpackage (no package tail)");
        throw StubRefusal(error.m_message.m_text);
    }
    report.setupName = tail.m_setupName.m_text;
    report.volumePrefix = tail.m_volumePrefix.m_text;
    report.totalSize = uint64_t(tail.m_totalSize);
    report.firstPiece = uint64_t(tail.m_pieceSize);
    report.isSigned = tail.m_signed;
    // A negative count stands for a package without digests, so a count of 0 still means that they
    // were recorded, as for a package with no further volumes.
    report.hasDigests = tail.m_digestCount >= 0;
    // Needs the first volume still open. It runs ahead of CheckVolumes, so a volume that the
    // joining code rejects is reported in the stub's words.
    Join(first.Get(), path, tail, joined);
    if (report.isSigned)
        CheckCertificateTable(first.Get(), path, info.size);
    if (report.hasDigests)
        report.digests = RecordedDigests(first.Get(), tail);
    first.Close();
    pack::ReadOptionsBlock(path, uint64_t(tail.m_end), report.stubOptions);

    // Gives the report its volume paths and sizes. The notes it adds come before those of
    // CheckContents.
    report.volumes = CheckVolumes(path, tail, report.notes);

    // The stub part of the first volume: all before the archive piece.
    std::optional<StubTarget> target = FindStubMark(path, uint64_t(tail.m_pieceAt));
    // The first search covered the whole file and could have met a mark inside the archive data,
    // for example in a package packed into this one. Stopping at the archive piece leaves the stub
    // itself, whose mark gives the target.
    if (!target)
        throw Failure(path, "is not a package made by mkpackage (no stub mark before the archive)");
    report.target = *target;
    CheckContents(path, joined, progress, parent, report);
    return report;
}

// Prints nothing for a file that cannot be opened or is no PE image, such as a Linux stub. Errors
// in the resources are printed and not thrown, so the rest of the listing still follows.
void ListResources(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return;
    std::string head(4096, '\0');
    // A file shorter than 4096 bytes leaves head at its real length, without padding zeros.
    head.resize(std::fread(&head[0], 1, head.size(), file));
    std::string image;
    try {
        if (!pack::LooksLikePe(head)) {
            std::fclose(file);
            return;
        }
        // The headers tell how far the image reaches, so the archive behind it is not loaded.
        uint64_t extent = pack::PeImage::ImageExtent(head);
        image.resize(size_t(extent));
        std::fseek(file, 0, SEEK_SET);
        image.resize(std::fread(&image[0], 1, image.size(), file));
        std::fclose(file);
        // Tells the handler below that the file is closed already; DescribeResources may still
        // throw, and closing twice is undefined.
        file = nullptr;
        PrintResources(pack::DescribeResources(image));
    } catch (const std::exception& error) {
        if (file)
            std::fclose(file);
        std::printf("resources: unreadable (%s)\n", error.what());
    }
}

int VerifyCommand(const Options& options)
{
    Progress progress(!options.quiet && Progress::IsTerminal());
    // The same choice as in MakeTrialFolder, so old folders are looked for where this run is about
    // to make its own.
    std::string trials = options.verifyDir.empty() ? TempFolder::SystemDirectory() : options.verifyDir;
    for (const std::string& removed : TempFolder::RemoveStale(trials, IsVerifyStem))
        std::fprintf(stderr, "mkpackage: removed %s, left by a run that was killed\n", pack::Printable(removed).c_str());
    PackageReport report;
    try {
        report = VerifyPackage(options.output, ProgressStep{progress, "testing"}, options.verifyDir);
    } catch (const StubRefusal& refusal) {
        throw Failure(options.output, std::string("the stub would refuse this package:\n") + refusal.what());
    }
    progress.Done();
    // Notes go to the error stream, even with quiet set, and keep the listing on standard output
    // free for other programs.
    for (const std::string& note : report.notes)
        std::fprintf(stderr, "mkpackage: note: %s\n", pack::PrintableLines(note).c_str());
    // The listing does not depend on quiet. Digests are paired with report.volumes by index, and
    // that list leaves out the first volume, so digest 0 belongs to the second volume of the
    // package; the shorter list sets the end.
    if (options.list) {
        ListResources(options.output);
        for (const std::string& line : pack::DescribeOptions(report.stubOptions))
            std::printf("option: %s\n", pack::Printable(line).c_str());
        for (const ArchiveEntry& entry : report.entries)
            std::printf("%s\t%llu\n", pack::Printable(entry.name).c_str(), static_cast<unsigned long long>(entry.size));
        // The recorded digests in the form sha256sum -c reads.
        for (size_t i = 0; i < report.digests.size() && i < report.volumes.size(); ++i)
            std::printf("%s  %s\n", report.digests[i].c_str(), pack::Printable(report.volumes[i].path).c_str());
    }
    // The first volume is not in report.volumes, hence the 1 added: two further volumes print as
    // "3 volumes", none as "1 volume".
    if (!options.quiet)
        std::printf("%s: OK, %zu entries, archive %s in %zu volume%s, setup program %s, %s, %s\n",
                    pack::Printable(options.output).c_str(), report.entries.size(),
                    pack::BytesText(report.totalSize).c_str(),
                    report.volumes.size() + 1, report.volumes.empty() ? "" : "s",
                    report.setupEntry.empty() ? "none" : ("'" + pack::Printable(report.setupEntry) + "'").c_str(),
                    report.hasDigests ? "volume digests SHA-256" : "no volume digests",
                    report.isSigned ? "has a certificate table (the signature itself is not checked; use "
                                      "osslsigncode verify or signtool verify)"
                                    : "not signed");
    // Failures leave as exceptions, so returning at all means that the package passed.
    return 0;
}

} // namespace mkpackage
