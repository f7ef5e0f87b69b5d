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
#include "package/Package.h"
#include "package/VolumeDigests.h"
#include "support/Error.h"

namespace mkpackage {

const char kTemporaryArchive[] = "<temporary archive>";

namespace {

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
std::vector<std::string> RecordedDigests(FILE* first, const CPackageTail& tail)
{
    std::vector<std::string> digests;
    if (std::fseek(first, tail.m_digestsAt, SEEK_SET) != 0)
        return digests;
    for (int32_t i = 0; i < tail.m_digestCount; ++i) {
        unsigned char digest[VOLUME_DIGEST_SIZE];
        if (std::fread(digest, 1, sizeof(digest), first) != sizeof(digest))
            break;
        digests.push_back(pack::HexText(std::string(reinterpret_cast<const char*>(digest), sizeof(digest))));
    }
    return digests;
}

// The icon sizes, version texts and manifest size of a Windows stub.
void PrintResources(const pack::ResourceSummary& summary)
{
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
            std::printf("version: %s=%s\n", key.c_str(), value.c_str());
    }
    if (!summary.manifest.empty())
        std::printf("manifest: %zu bytes\n", summary.manifest.size());
}

} // namespace

PackageReport VerifyPackage(const std::string& path, const std::function<void(uint64_t, uint64_t)>& progress)
{
    host::FileStatus info;
    if (!host::Status(path, info))
        throw Failure(path, std::string("cannot open: ") + std::strerror(errno));
    if (!info.regular)
        throw Failure(path, "not a file");

    CFile first(path.c_str(), "rb");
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

        CFile archive(joined.c_str(), "wb");
        if (!archive.IsOpen())
            throw Failure(joined, std::string("cannot create: ") + std::strerror(errno));
        JoinVolumes(first.Get(), path.c_str(), tail, archive.Get());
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
        contents = TryExtraction(joined, report.setupName, progress, report.target == StubTarget::Windows);
    } catch (const StubRefusal& refusal) {
        throw StubRefusal(pack::ReplaceAll(refusal.what(), joined, kTemporaryArchive));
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

void ListResources(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return;
    std::string head(4096, '\0');
    head.resize(std::fread(&head[0], 1, head.size(), file));
    std::string image;
    try {
        if (!pack::LooksLikePe(head)) {
            std::fclose(file);
            return;
        }
        uint64_t extent = pack::PeImage::ImageExtent(head);
        image.resize(size_t(extent));
        std::fseek(file, 0, SEEK_SET);
        image.resize(std::fread(&image[0], 1, image.size(), file));
        std::fclose(file);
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
    TempFolder::RemoveStale(TempFolder::SystemDirectory(), IsVerifyStem);
    PackageReport report;
    try {
        report = VerifyPackage(options.output, ProgressStep{progress, "testing"});
    } catch (const StubRefusal& refusal) {
        throw Failure(options.output, std::string("the stub would refuse this package:\n") + refusal.what());
    }
    progress.Done();
    for (const std::string& note : report.notes)
        std::fprintf(stderr, "mkpackage: note: %s\n", note.c_str());
    if (options.list) {
        ListResources(options.output);
        for (const ArchiveEntry& entry : report.entries)
            std::printf("%s\t%llu\n", entry.name.c_str(), static_cast<unsigned long long>(entry.size));
        // The recorded digests in the form sha256sum -c reads.
        for (size_t i = 0; i < report.digests.size() && i < report.volumes.size(); ++i)
            std::printf("%s  %s\n", report.digests[i].c_str(), report.volumes[i].path.c_str());
    }
    if (!options.quiet)
        std::printf("%s: OK, %zu entries, archive %s in %zu volume%s, setup program %s, %s, %s\n",
                    options.output.c_str(), report.entries.size(), pack::BytesText(report.totalSize).c_str(),
                    report.volumes.size() + 1, report.volumes.empty() ? "" : "s",
                    report.setupEntry.empty() ? "none" : ("'" + report.setupEntry + "'").c_str(),
                    report.hasDigests ? "volume digests SHA-256" : "no volume digests",
                    report.isSigned ? "signed" : "not signed");
    return 0;
}

} // namespace mkpackage
