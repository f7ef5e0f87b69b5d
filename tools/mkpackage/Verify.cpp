#include "Verify.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "EntryRules.h"
#include "HostFiles.h"
#include "PackageWriter.h"
#include "StubCheck.h"
#include "TempFolder.h"
#include "fs/File.h"
#include "fs/FileIo.h"
#include "package/Package.h"
#include "package/VolumeDigests.h"
#include "support/Error.h"

namespace mkpackage {

const char kTemporaryArchive[] = "<temporary archive>";

namespace {

std::runtime_error Failure(const std::string& path, const std::string& cause)
{
    return std::runtime_error(path + ": " + cause);
}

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
        if (int64_t(volume.size) > expected)
            throw Failure(volume.path, "the volume is " + std::to_string(volume.size) + " bytes long, " +
                                           std::to_string(int64_t(volume.size) - expected) +
                                           " more than the rest of the archive");
        expected -= int64_t(volume.size);
        volumes.push_back(volume);
    }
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
    static const char kDigits[] = "0123456789abcdef";
    std::vector<std::string> digests;
    for (int32_t i = 0; i < tail.m_digestCount; ++i) {
        unsigned char digest[VOLUME_DIGEST_SIZE];
        if (!ReadExactly(first, digest, sizeof(digest), uint64_t(tail.m_digestsAt) + uint64_t(i) * sizeof(digest)))
            break;
        std::string hex;
        for (unsigned char byte : digest) {
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
        digests.push_back(hex);
    }
    return digests;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

PackageReport VerifyPackage(const std::string& path, const std::function<void(uint64_t, uint64_t)>& progress)
{
    host::FileStatus info;
    if (!host::Status(path, info))
        throw Failure(path, std::string("cannot open: ") + std::strerror(errno));
    if (!info.regular)
        throw Failure(path, "not a file");

    CFile first(OpenForReading(path.c_str()));
    if (!first.IsOpen())
        throw Failure(path, std::string("cannot open: ") + std::strerror(errno));
    CPackageTail tail;
    PackageReport report;
    TempFolder folder(TempFolder::SystemDirectory(), "mkpackage-");
    std::string joined = folder.Path() + "/archive.zip";
    try {
        ReadPackageTail(first.Get(), path.c_str(), tail);
        report.setupName = tail.m_setupName.m_text;
        report.volumePrefix = tail.m_volumePrefix.m_text;
        report.totalSize = uint64_t(tail.m_totalSize);
        report.firstPiece = uint64_t(tail.m_pieceSize);
        report.isSigned = tail.m_signed;
        report.hasDigests = tail.m_digestCount >= 0;

        CFile archive(CreateNewFile(joined.c_str(), 0600, nullptr));
        if (!archive.IsOpen())
            throw Failure(joined, std::string("cannot create: ") + std::strerror(errno));
        JoinVolumes(first.Get(), path.c_str(), tail, archive.Get(), folder.Path().c_str());
        if (!archive.Close())
            throw Failure(joined, std::string("cannot write: ") + std::strerror(errno));
    } catch (const CError& error) {
        throw StubRefusal(error.m_message.m_text);
    }
    if (report.hasDigests)
        report.digests = RecordedDigests(first.Get(), tail);
    first.Close();

    report.volumes = CheckVolumes(path, tail, report.notes);

    // The stub part of the first volume: all before the archive piece.
    std::optional<StubTarget> target = FindStubMark(path, info.size - uint64_t(tail.m_pieceSize));
    if (!target)
        throw Failure(path, "no package of this system: the first volume begins with no stub");
    report.target = *target;

    ArchiveContents contents;
    try {
        contents = TestArchive(joined, report.setupName, progress, report.target == StubTarget::Windows);
    } catch (const StubRefusal& refusal) {
        throw StubRefusal(ReplaceAll(refusal.what(), joined, kTemporaryArchive));
    }
    report.entries = contents.entries;
    report.setupEntry = contents.setupEntry;
    if (report.target == StubTarget::Windows) {
        std::vector<std::string> names;
        for (const ArchiveEntry& entry : report.entries)
            names.push_back(entry.name);
        if (auto collision = FindCaseCollision(names))
            report.notes.push_back(path + ": '" + collision->first + "' and '" + collision->second +
                                   "' are one name on Windows, which ignores case: one replaces the other");
    }
    if (!report.setupName.empty() && report.setupEntry.empty())
        throw Failure(path, "the setup program '" + report.setupName +
                                "' matches no file of the archive: the stub would start nothing");
    if (report.target == StubTarget::Windows && !report.setupEntry.empty() && !IsWindowsProgramName(report.setupEntry))
        throw Failure(path, "the setup program '" + report.setupEntry +
                                "' is no program that Windows starts directly (.exe, .com, .bat or .cmd)");
    return report;
}

} // namespace mkpackage
