// SPDX-License-Identifier: Zlib
#include "PackageWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "HostFiles.h"
#include "LittleEndian.h"
#include "package/Package.h"
#include "package/Sha256.h"
#include "package/VolumeDigests.h"

namespace pack {
namespace {

// The most that the tail's 32-bit lengths and size hold.
const uint64_t kLimit = 0x7FFFFFFF;

// The stream is opened at its end, so the read position already is the file's size and nothing is
// read.
uint64_t FileSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw std::runtime_error(path + ": cannot open");
    return uint64_t(in.tellg());
}

// Copies count bytes, counting them for the progress report and hashing
// them when hash is given.
void Copy(std::istream& in, std::ostream& out, uint64_t count, const std::string& inPath, const std::string& outPath,
          uint64_t& written, uint64_t total, void (*progress)(uint64_t, uint64_t, void*), void* context,
          CSha256* hash = nullptr)
{
    // One buffer of 1 MiB serves the whole copy, so memory use does not grow with count. A count
    // of 0 skips the loop: nothing is read or written and progress is not called.
    std::vector<char> buffer(1 << 20);
    while (count > 0) {
        std::streamsize chunk = std::streamsize(std::min<uint64_t>(count, buffer.size()));
        in.read(buffer.data(), chunk);
        // WritePackage measures its inputs before it copies them. A file that has become shorter
        // since then ends here with an error instead of giving a volume shorter than planned.
        if (in.gcount() != chunk)
            throw std::runtime_error(inPath + ": read failed");
        if (hash)
            hash->Update(buffer.data(), size_t(chunk));
        out.write(buffer.data(), chunk);
        if (!out)
            throw std::runtime_error(outPath + ": cannot write: " + std::strerror(errno));
        count -= uint64_t(chunk);
        written += uint64_t(chunk);
        if (progress)
            progress(written, total, context);
    }
}

// Files written under temporary names; removed unless committed.
class PendingFiles {
public:
    ~PendingFiles()
    {
        if (m_committed)
            return;
        // After a failed Commit some files may already carry their final names. Their temporary
        // names no longer exist, so the remove does nothing for them, and its result is ignored.
        for (const auto& file : m_files)
            std::remove(file.first.c_str());
    }
    // Creates the temporary file for path. A file of the same name can only
    // be left by an earlier run with this PID, which has ended: it goes.
    // Whatever is there, a link included, is never written through.
    explicit PendingFiles(const std::string& folder) : m_folder(folder) {}
    std::string Add(const std::string& path)
    {
        // With an empty folder, out/app.exe becomes out/app.exe.part1234 for process 1234. With
        // the folder /tmp/w it becomes /tmp/w/part-app.exe, where the file name alone tells the
        // temporary files apart.
        std::string temporary = m_folder.empty() ? path + ".part" + std::to_string(host::ProcessId())
                                                 : m_folder + host::kSeparator + "part-" +
                                                       host::FsText(host::FsPath(path).filename());
        host::FileStatus status;
        if (host::LinkStatus(temporary, status) && !status.folder)
            std::remove(temporary.c_str());
        if (!host::CreateNewFile(temporary))
            throw std::runtime_error(temporary + ": cannot create: " + std::strerror(errno));
        // The pair is recorded after the file has been created, so a failed creation leaves
        // nothing of that name for the destructor to remove. The order of the Add calls decides
        // the order of the renames in Commit.
        m_files.emplace_back(temporary, path);
        return temporary;
    }
    // Renames every file into place, the first one added last: while the
    // continuation volumes are replaced the old first volume stays.
    void Commit()
    {
        // The modulo puts index 0 last: three files are renamed in the order 1, 2, 0, and a single
        // file gives 1 % 1 = 0. The first volume must therefore be the first one added.
        for (size_t i = 1; i <= m_files.size(); ++i) {
            const auto& file = m_files[i % m_files.size()];
            if (!host::RenameReplacing(file.first, file.second))
                throw std::runtime_error(file.second + ": cannot rename into place");
        }
        m_committed = true;
    }

private:
    std::string m_folder;
    std::vector<std::pair<std::string, std::string>> m_files;
    bool m_committed = false;
};

// The cut of the archive for the form chosen: the first volume as full as
// the volume size lets it be.
PackagePlan Cut(uint64_t stubSize, uint64_t archiveSize, const PackageOptions& options, bool large)
{
    PackagePlan plan;
    // Set before the overhead is summed, because LargeBlock() reads this flag and adds 28 bytes
    // for the large form.
    plan.large = large;
    plan.optionsBlock = options.stubOptions.Empty() ? 0 : OptionsBlockSize(options.stubOptions);
    uint64_t overhead = stubSize + TailOverhead(options) + plan.optionsBlock + plan.LargeBlock();
    if (options.volumeSize == 0) {
        plan.firstPiece = archiveSize;
    } else {
        // The digest block grows with the number of volumes, which grows
        // as the block takes room from the first piece: repeated until the
        // count stays. The room kept free (for a signature) is not the
        // first volume's.
        uint64_t room = options.volumeSize - options.firstVolumeRoom;
        // Rounding the room down to a multiple of 8 means that the padding added later cannot push
        // the first volume past it: a room of 1003 becomes 1000, and a shorter volume is padded to
        // 1000 at most.
        room = options.align ? room / 8 * 8 : room;
        for (uint64_t count = 0;;) {
            plan.digestBlock = options.digests && count > 0 ? VOLUME_DIGESTS_FIXED + VOLUME_DIGEST_SIZE * count : 0;
            uint64_t fixed = overhead + plan.digestBlock;
            // A room equal to the fixed parts is refused too, so the first volume has space for at
            // least one archive byte.
            if (room <= fixed)
                throw std::runtime_error("volume size " + std::to_string(options.volumeSize) +
                                         " leaves no room after the stub and the header (" + std::to_string(fixed) +
                                         " bytes)");
            plan.firstPiece = std::min(archiveSize, room - fixed);
            uint64_t left = archiveSize - plan.firstPiece;
            // Division rounding up. With no digests, a room and volume size of 1000, 203 fixed
            // bytes and an archive of 2500, the first piece is 797, 1703 bytes are left and 2
            // volumes are needed: 1000 and 703 bytes.
            uint64_t needed = (left + options.volumeSize - 1) / options.volumeSize;
            // A larger count never shrinks the digest block, so needed cannot fall from one round
            // to the next. The loop therefore ends with the digest block sized for exactly the
            // volumes that are listed below.
            if (needed <= count)
                break;
            count = needed;
        }
        for (uint64_t left = archiveSize - plan.firstPiece; left > 0;) {
            uint64_t size = std::min(left, options.volumeSize);
            plan.volumes.push_back(size);
            left -= size;
        }
        if (!options.digests || plan.volumes.empty())
            plan.digestBlock = 0;
    }
    if (options.align)
        plan.padding = AlignmentPadding(plan.FirstVolume(stubSize, options));
    return plan;
}

} // namespace

const char kLargeSignature[8] = {'S', 'F', 'X', 'B', 'I', 'G', '0', '1'};

// Three 32-bit fields before the piece and the 32-bit length after it make the 16. A setup name of
// 9 bytes and the prefix "z" give 26. It must agree with what BuildTail writes.
uint64_t TailOverhead(const PackageOptions& options)
{
    return 16 + options.setupName.size() + options.volumePrefix.size();
}

std::string VolumePath(const std::string& firstVolume, const std::string& prefix, int number)
{
    return GetVolumePath(firstVolume.c_str(), prefix.c_str(), number).m_text;
}

std::string BuildTail(const std::string& setupName, const std::string& volumePrefix, uint32_t totalSize,
                      const std::string& piece)
{
    std::string tail;
    Append32(tail, uint32_t(setupName.size()));
    tail += setupName;
    Append32(tail, totalSize);
    Append32(tail, uint32_t(volumePrefix.size()));
    tail += volumePrefix;
    tail += piece;
    // The length counts its own 4 bytes. As the last field of the file it lets a reader start at
    // the end and step back to the tail's start.
    Append32(tail, uint32_t(tail.size() + 4));
    return tail;
}

std::string Sha256(const std::string& bytes)
{
    CSha256 hash;
    hash.Update(bytes.data(), bytes.size());
    unsigned char digest[SHA256_DIGEST_SIZE];
    hash.Finish(digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

std::string BuildDigestBlock(const std::vector<std::string>& digests)
{
    std::string block;
    for (const std::string& digest : digests) {
        if (digest.size() != VOLUME_DIGEST_SIZE)
            throw std::logic_error("a volume digest is 32 bytes");
        block += digest;
    }
    // The count and the signature stand behind the digests, so the block can be read from its end
    // like the tail. The final length includes its own 4 bytes.
    Append32(block, uint32_t(digests.size()));
    block.append(VOLUME_DIGESTS_SIGNATURE, sizeof(VOLUME_DIGESTS_SIGNATURE));
    Append32(block, uint32_t(block.size() + 4));
    return block;
}

std::string BuildLargeBlock(uint64_t totalSize, uint64_t pieceLength)
{
    std::string block;
    Append64(block, totalSize);
    Append64(block, pieceLength);
    block.append(kLargeSignature, sizeof(kLargeSignature));
    // 8 + 8 + 8 bytes are in the block here, so the value is 28. It must equal kLargeBlockSize,
    // which the plan uses for the same block.
    Append32(block, uint32_t(block.size() + 4));
    return block;
}

// The outer modulo turns 8 into 0 for a length that is already a multiple: 16 gives 0, while 13
// gives 3.
uint64_t AlignmentPadding(uint64_t length)
{
    return (8 - length % 8) % 8;
}

uint64_t PackagePlan::FirstVolume(uint64_t stubSize, const PackageOptions& options) const
{
    return stubSize + padding + LargeBlock() + optionsBlock + digestBlock + TailOverhead(options) + firstPiece;
}

// Neither argument matters, because the large form keeps the archive's size in a 64-bit field of
// its own, outside the tail.
uint64_t ArchiveLimit(uint64_t, const PackageOptions&)
{
    return kMaxArchive;
}

PackagePlan PlanPackage(uint64_t stubSize, uint64_t archiveSize, const PackageOptions& options)
{
    if (archiveSize > kMaxArchive)
        throw std::runtime_error("the archive must be smaller than 2^63 bytes");
    if (options.volumeSize > 0 && options.firstVolumeRoom >= options.volumeSize)
        throw std::runtime_error("the room kept free for a signature (" + std::to_string(options.firstVolumeRoom) +
                                 " bytes) leaves nothing of volume size " + std::to_string(options.volumeSize));
    PackagePlan plan = Cut(stubSize, archiveSize, options, false);
    // The tail's 32-bit fields: the archive's size and the tail's length,
    // which the first piece is part of in the classic form.
    if (archiveSize > kLimit || TailOverhead(options) + plan.firstPiece > kLimit)
        plan = Cut(stubSize, archiveSize, options, true);
    return plan;
}

std::vector<std::string> WritePackage(const std::string& stubPath, const std::string& archivePath,
                                      const std::string& out, const PackageOptions& options,
                                      void (*progress)(uint64_t, uint64_t, void*), void* context)
{
    // The tail stores both names with their lengths, but VolumePath passes the prefix as a C
    // string, which would end at a zero byte and name other files than the tail does.
    if (options.setupName.find('\0') != std::string::npos || options.volumePrefix.find('\0') != std::string::npos)
        throw std::runtime_error("the setup name and the volume prefix cannot hold a zero byte");
    if (!options.stubOptions.Empty())
        BuildOptionsBlock(options.stubOptions); // refuses what it cannot write, before anything is written
    uint64_t stubSize = FileSize(stubPath);
    uint64_t archiveSize = FileSize(archivePath);
    PackagePlan plan = PlanPackage(stubSize, archiveSize, options);
    uint64_t total = stubSize + TailOverhead(options) + archiveSize;
    uint64_t written = 0;

    std::ifstream stub(stubPath, std::ios::binary);
    if (!stub)
        throw std::runtime_error(stubPath + ": cannot open");
    std::ifstream archive(archivePath, std::ios::binary);
    if (!archive)
        throw std::runtime_error(archivePath + ": cannot open");

    // targets[0] is the first volume and targets[i + 1] belongs to plan.volumes[i]; the volumes'
    // numbers start at 1.
    std::vector<std::string> targets{out};
    for (size_t i = 0; i < plan.volumes.size(); ++i)
        targets.push_back(VolumePath(out, options.volumePrefix, int(i + 1)));
    for (const std::string& target : targets) {
        struct stat info;
        if (stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            throw std::runtime_error(target + ": is a folder; the package cannot replace it");
    }

    // The continuation volumes first: the first volume records their
    // digests.
    PendingFiles pending(options.partFolder);
    // Added before the continuation volumes although it is written after them, so that Commit
    // renames it last.
    const std::string firstTemporary = pending.Add(out);
    std::vector<std::string> digests;
    // The continuation volumes hold the archive from the end of the first piece on, one after the
    // other, so a single seek is enough for the whole loop.
    archive.seekg(std::streamoff(plan.firstPiece));
    for (size_t i = 0; i < plan.volumes.size(); ++i) {
        const std::string& path = targets[i + 1];
        std::ofstream volume(pending.Add(path), std::ios::binary | std::ios::trunc);
        if (!volume)
            throw std::runtime_error(path + ": cannot create: " + std::strerror(errno));
        CSha256 hash;
        Copy(archive, volume, plan.volumes[i], archivePath, path, written, total, progress, context, &hash);
        // Closing flushes what is still buffered, so a full disk may show up here. The stream is
        // tested again for that reason.
        volume.close();
        if (!volume)
            throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
        unsigned char digest[SHA256_DIGEST_SIZE];
        hash.Finish(digest);
        digests.emplace_back(reinterpret_cast<const char*>(digest), sizeof(digest));
    }
    archive.seekg(0);
    {
        std::ofstream first(firstTemporary, std::ios::binary | std::ios::trunc);
        if (!first)
            throw std::runtime_error(out + ": cannot create: " + std::strerror(errno));
        Copy(stub, first, stubSize, stubPath, out, written, total, progress, context);
        std::string between(size_t(plan.padding), '\0');
        // The large form places the piece between the padding and the large block, the classic
        // form places it inside the tail. The blocks and the tail's header are gathered in between
        // and written in one go in both forms.
        if (plan.large) {
            first.write(between.data(), std::streamsize(between.size()));
            Copy(archive, first, plan.firstPiece, archivePath, out, written, total, progress, context);
            between = BuildLargeBlock(archiveSize, plan.firstPiece);
        }
        if (plan.optionsBlock > 0)
            between += BuildOptionsBlock(options.stubOptions);
        if (plan.digestBlock > 0)
            between += BuildDigestBlock(digests);
        // The cast loses nothing: PlanPackage picks the large form for an archive above 2^31 - 1
        // bytes.
        std::string head = BuildTail(options.setupName, options.volumePrefix,
                                     plan.large ? kLargeTailTotal : uint32_t(archiveSize), "");
        // BuildTail was given no piece, so its last 4 bytes hold a length without the piece. They
        // are cut off, and the right length is written after the piece.
        between.append(head, 0, head.size() - 4); // the header, without the trailing length
        first.write(between.data(), std::streamsize(between.size()));
        if (!plan.large)
            Copy(archive, first, plan.firstPiece, archivePath, out, written, total, progress, context);
        std::string length;
        // With an overhead of 26 and a first piece of 1000 bytes this is 1026 in the classic form
        // and 26 in the large form, where the piece lies outside the tail.
        Append32(length, uint32_t(TailOverhead(options) + (plan.large ? 0 : plan.firstPiece)));
        first.write(length.data(), 4);
        first.close();
        if (!first)
            throw std::runtime_error(out + ": cannot write: " + std::strerror(errno));
        // The file must be closed and complete by now, as the function may sign or replace it. If
        // it throws, pending removes the temporary files and the targets stay as they were.
        if (options.finishFirstVolume)
            options.finishFirstVolume(firstTemporary);
        // The first volume is a program: it gets the stub's permission bits.
        struct stat info;
        // The bits are set after finishFirstVolume, because a file that replaced the temporary one
        // would not have them. A failing stat or chmod does not stop the writing.
        if (stat(stubPath.c_str(), &info) == 0)
            chmod(firstTemporary.c_str(), info.st_mode & 07777);
    }
    // Copied before Commit, so that running out of memory here cannot report a failure once the
    // files are in place.
    std::vector<std::string> paths = targets;
    pending.Commit();
    return paths;
}

std::vector<std::string> RemoveVolumesFrom(const std::string& firstVolume, const std::string& prefix, int number)
{
    std::vector<std::string> removed;
    // The first number that is missing, is no regular file or cannot be removed ends the loop.
    // Volumes behind such a gap stay.
    for (;; ++number) {
        std::string path = VolumePath(firstVolume, prefix, number);
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || std::remove(path.c_str()) != 0)
            break;
        removed.push_back(path);
    }
    return removed;
}

} // namespace pack
