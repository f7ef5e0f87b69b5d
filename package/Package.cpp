// SPDX-License-Identifier: Zlib
#include "package/Package.h"

#include <new>
#include <string.h>

#include "fs/File.h"
#include "fs/FileIo.h"
#include "fs/Path.h"
#include "fs/TempFileRegistry.h"
#include "fs/TempName.h"
#include "package/DiskSpace.h"
#include "package/PackageBlocks.h"
#include "package/PackageEnd.h"
#include "package/Progress.h"
#include "package/RunOptions.h"
#include "package/SetupExtractor.h"
#include "package/Sha256.h"
#include "package/VolumeDigests.h"
#include "platform/ModuleImage.h"
#include "platform/Platform.h"
#include "support/FileError.h"

namespace {

// Reads a counted text of the tail at offset, which must hold no zero byte.
bool ReadTailText(FileHandle file, int64_t& offset, CStr& text, int64_t& remaining)
{
    int64_t consumed = ReadCountedString(file, uint64_t(offset), text, remaining);
    if (consumed < 0 || uint64_t(consumed - 4) != text.Length())
        return false;
    remaining -= consumed;
    offset += consumed;
    return true;
}

// Throws the error of a failed copy from sourcePath; returns for COPY_OK.
void CheckCopy(CopyResult result, const char* sourcePath, const char* spaceFolder, uint64_t stillNeeded)
{
    if (result == COPY_NO_MEMORY)
        RaiseError("Memory error");
    if (result == COPY_READ_FAILED)
        RaiseFileError(FE_CANNOT_READ, sourcePath);
    if (result == COPY_DISK_FULL)
        RaiseNoSpace(spaceFolder, stillNeeded);
    if (result == COPY_WRITE_FAILED)
        RaiseFileError(FE_CANNOT_WRITE, "temporary file");
}

// Sees each block that the join copies: hashed where the volume has a
// recorded digest (context: its hash, else null), and counted as done.
void WatchPiece(void* context, const void* data, uint32_t size)
{
    if (context)
        static_cast<CSha256*>(context)->Update(data, size);
    AdvanceProgress(size);
}

// Opens the first volume: the program's own image when it is the running
// program's file, so that what is read is what runs.
FileHandle OpenFirstVolume(const char* stubPath)
{
    if (!IsModuleImagePath(stubPath))
        return OpenForReading(stubPath);
    bool notImage = false;
    FileHandle image = OpenModuleImage(stubPath, &notImage);
    if (notImage)
        RaiseFileError(FE_BAD_FILE, stubPath);
    return image;
}

} // namespace

bool ReadTailEndingAt(FileHandle file, int64_t end, CPackageTail& tail)
{
    int32_t tailLength = 0;
    if (end < 4 || !ReadInt32At(file, uint64_t(end - 4), tailLength) || tailLength < MIN_TAIL_LENGTH ||
        tailLength > end)
        return false;
    int64_t offset = end - tailLength;
    int64_t remaining = tailLength - 4;
    uint32_t totalSize = 0;
    if (!ReadTailText(file, offset, tail.m_setupName, remaining) || remaining < 4 ||
        !ReadUInt32At(file, uint64_t(offset), totalSize))
        return false;
    // Below 2^31, or the mark of the large form.
    if (totalSize > uint32_t(INT32_MAX) && totalSize != TAIL_SIZE_IN_LARGE_BLOCK)
        return false;
    tail.m_totalSize = int64_t(totalSize);
    offset += 4;
    remaining -= 4;
    if (!ReadTailText(file, offset, tail.m_volumePrefix, remaining))
        return false;
    tail.m_pieceAt = offset;
    tail.m_pieceSize = remaining;
    tail.m_start = end - tailLength;
    tail.m_end = end;
    return true;
}

void ReadPackageTail(FileHandle file, const char* path, CPackageTail& tail)
{
    int64_t fileLength = GetFileLength(file);
    if (fileLength < 0)
        RaiseFileError(FE_BAD_FILE, path);
    int64_t end = FindPackageEnd(file, fileLength, tail.m_signed);
    if (!ReadTailEndingAt(file, end, tail) || !ReadPackageBlocks(file, tail))
        RaiseFileError(FE_BAD_FILE, path);
}

CStr AppendVolumeNumber(const char* prefix, int number)
{
    // "%02d" by hand: the runtime's printf family alone would add a fifth
    // to the Windows stub's size.
    char digits[12];
    char* end = digits + sizeof(digits) - 1;
    char* out = end;
    *out = 0;
    unsigned value = number < 0 ? 0u - unsigned(number) : unsigned(number);
    do {
        *--out = char('0' + value % 10);
        value /= 10;
    } while (value);
    if (number >= 0 && end - out < 2)
        *--out = '0';
    if (number < 0)
        *--out = '-';
    return CStr(prefix).Concat(out);
}

CStr GetVolumePath(const char* stubPath, const char* prefix, int number)
{
    // The extension is that of the file name, never a dot in a folder.
    const char* name = strrchr(stubPath, PATH_SEPARATOR);
    name = name ? name + 1 : stubPath;
    const char* dot = strrchr(name, '.');
    CStr base = dot ? CStr(stubPath, uint32_t(dot + 1 - stubPath)) : CStr(stubPath).Concat(".");
    return base.Concat(AppendVolumeNumber(prefix, number).m_text);
}

void JoinVolumes(FileHandle stub, const char* stubPath, const CPackageTail& tail, FileHandle destination,
                 const char* spaceFolder)
{
    CheckCopy(CopyFileBlock(stub, uint64_t(tail.m_pieceAt), destination, uint64_t(tail.m_pieceSize), WatchPiece),
              stubPath, spaceFolder, uint64_t(tail.m_totalSize));
    bool checked = tail.m_digestCount >= 0;
    int64_t expected = tail.m_totalSize - tail.m_pieceSize;
    int number = 1;
    for (; expected > 0; ++number) {
        CStr volumePath = GetVolumePath(stubPath, tail.m_volumePrefix.m_text, number);
        // A volume that the first volume does not vouch for is not read.
        if (checked && number > tail.m_digestCount)
            RaiseFileError(FE_BAD_FILE, volumePath.m_text);
        FileFailure why = FILE_FAILED;
        CFile volume(OpenForReading(volumePath.m_text, &why));
        // Where the run shows its progress, the user may put a missing
        // volume back and look again.
        while (!volume.IsOpen() && why == FILE_MISSING && AskForMissingVolume(volumePath.m_text, stubPath))
            volume.Reset(OpenForReading(volumePath.m_text, &why));
        if (!volume.IsOpen() && why == FILE_NOT_PLAIN)
            RaiseFileError(FE_BAD_FILE, volumePath.m_text);
        // Built without formatting: a '%' in the path stays as it is.
        if (!volume.IsOpen())
            RaiseError(CStr("Archive is bad or corrupted.\nCan not open file ")
                           .Concat(volumePath.m_text)
                           .Concat(".")
                           .m_text);
        // Only a regular file, and none longer than what is still to be
        // joined: a FIFO or a device would block or never end, and the
        // bytes beyond the archive's end would only fill the disk.
        CFileInfo info;
        if (!QueryFile(volume.Get(), &info) || !info.m_regular || info.m_size > uint64_t(expected))
            RaiseFileError(FE_BAD_FILE, volumePath.m_text);
        CSha256 hash;
        CheckCopy(CopyFileBlock(volume.Get(), 0, destination, info.m_size, WatchPiece, checked ? &hash : nullptr),
                  volumePath.m_text, spaceFolder, uint64_t(expected));
        if (checked) {
            unsigned char digest[SHA256_DIGEST_SIZE];
            hash.Finish(digest);
            if (!MatchesRecordedDigest(stub, tail.m_digestsAt, number, digest))
                RaiseFileError(FE_BAD_FILE, volumePath.m_text);
        }
        expected -= int64_t(info.m_size);
    }
    // Every recorded volume belongs to the archive: the first one not
    // joined is named.
    if (checked && number <= tail.m_digestCount)
        RaiseFileError(FE_BAD_FILE, GetVolumePath(stubPath, tail.m_volumePrefix.m_text, number).m_text);
}

CSetupExtractor* OpenPackage(const char* stubPath)
{
    CFile stub(OpenFirstVolume(stubPath));
    if (!stub.IsOpen())
        RaiseFileError(FE_CANNOT_OPEN, stubPath);

    CPackageTail tail;
    ReadPackageTail(stub.Get(), stubPath, tail);
    SetRunOptions(tail.m_options);
    StartProgress(tail.m_title.m_text, stubPath);
    AddProgressTotal(uint64_t(tail.m_totalSize));

    CStr name = MakeTempName();
    CStr archivePath = name.Concat("zip");
    if (name.Length() == 0)
        RaiseFileError(FE_CANNOT_OPEN, "temporary file");
    // The archive must fit the temporary directory's volume before a byte
    // of it is written.
    char folder[PATH_BUFFER_SIZE];
    CStr workingFolder = GetDirectoryPart(archivePath.m_text);
    const char* spaceFolder = SpaceFolderOf(workingFolder.m_text, folder, sizeof(folder));
    CheckFreeSpace(spaceFolder, uint64_t(tail.m_totalSize));
    // Registered before it exists, so that it is never left unrecorded.
    if (!RegisterTempFile(archivePath))
        RaiseError("Memory error");
    CFile archive(CreateNewFile(archivePath.m_text, 0600, nullptr));
    if (!archive.IsOpen())
        RaiseFileError(FE_CANNOT_OPEN, "temporary file");
    if (!RecordTempFileIdentity(archive, archivePath.m_text))
        RaiseFileError(FE_CANNOT_OPEN, "temporary file");

    JoinVolumes(stub.Get(), stubPath, tail, archive.Get(), spaceFolder);

    if (!archive.Close())
        RaiseFileError(FE_CANNOT_WRITE, "temporary file");
    return new (std::nothrow) CSetupExtractor(archivePath.m_text, tail.m_setupName.m_text);
}
