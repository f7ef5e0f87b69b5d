#include "package/Package.h"

#include <new>
#include <stdio.h>
#include <string.h>

#include "fs/File.h"
#include "fs/FileIo.h"
#include "fs/TempFileRegistry.h"
#include "fs/TempName.h"
#include "package/PackageEnd.h"
#include "package/SetupExtractor.h"
#include "package/Sha256.h"
#include "package/VolumeDigests.h"
#include "platform/Platform.h"
#include "support/FileError.h"

namespace {

// Reads a counted text of the tail, which must hold no zero byte.
bool ReadTailText(FILE* stream, CStr& text, int32_t& remaining)
{
    int32_t consumed = ReadCountedString(stream, text, remaining);
    if (consumed < 0 || uint32_t(consumed - 4) != text.Length())
        return false;
    remaining -= consumed;
    return true;
}

// Throws the error of a failed copy from sourcePath; returns for COPY_OK.
void CheckCopy(CopyResult result, const char* sourcePath)
{
    if (result == COPY_NO_MEMORY)
        RaiseError("Memory error");
    if (result == COPY_READ_FAILED)
        RaiseFileError(FE_CANNOT_READ, sourcePath);
    if (result == COPY_WRITE_FAILED)
        RaiseFileError(FE_CANNOT_WRITE, "temporary file");
}

void HashPiece(void* context, const void* data, uint32_t size)
{
    static_cast<CSha256*>(context)->Update(data, size);
}

} // namespace

bool ReadTailEndingAt(FILE* stream, int32_t end, CPackageTail& tail)
{
    int32_t tailLength = 0;
    if (end < 4 || fseek(stream, end - 4, SEEK_SET) != 0 || !ReadInt32(stream, tailLength) ||
        tailLength < MIN_TAIL_LENGTH || tailLength > end || fseek(stream, end - tailLength, SEEK_SET) != 0)
        return false;
    int32_t remaining = tailLength - 4;
    if (!ReadTailText(stream, tail.m_setupName, remaining) || remaining < 4 ||
        !ReadInt32(stream, tail.m_totalSize) || tail.m_totalSize < 0)
        return false;
    remaining -= 4;
    if (!ReadTailText(stream, tail.m_volumePrefix, remaining))
        return false;
    tail.m_pieceSize = remaining;
    tail.m_end = end;
    return true;
}

void ReadPackageTail(FILE* stream, const char* path, CPackageTail& tail)
{
    int32_t fileLength = GetFileLength(stream);
    if (fileLength < 0)
        RaiseFileError(FE_BAD_FILE, path);
    int32_t end = FindPackageEnd(stream, fileLength, tail.m_signed);
    if (!ReadTailEndingAt(stream, end, tail))
        RaiseFileError(FE_BAD_FILE, path);
    long pieceAt = ftell(stream);
    int32_t tailStart = end - int32_t(MIN_TAIL_LENGTH + tail.m_setupName.Length() + tail.m_volumePrefix.Length()) -
                        tail.m_pieceSize;
    DigestBlockResult digests = ReadDigestBlock(stream, tailStart, tail.m_digestCount, tail.m_digestsAt);
    if (digests == DIGESTS_BROKEN || pieceAt < 0 || fseek(stream, pieceAt, SEEK_SET) != 0)
        RaiseFileError(FE_BAD_FILE, path);
    if (digests == DIGESTS_NONE)
        tail.m_digestCount = -1;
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

void JoinVolumes(FILE* stub, const char* stubPath, const CPackageTail& tail, FILE* destination)
{
    CheckCopy(CopyFileBlock(stub, destination, uint32_t(tail.m_pieceSize)), stubPath);
    bool checked = tail.m_digestCount >= 0;
    int32_t expected = tail.m_totalSize - tail.m_pieceSize;
    int number = 1;
    for (; expected > 0; ++number) {
        CStr volumePath = GetVolumePath(stubPath, tail.m_volumePrefix.m_text, number);
        // A volume that the first volume does not vouch for is not read.
        if (checked && number > tail.m_digestCount)
            RaiseFileError(FE_BAD_FILE, volumePath.m_text);
        CFile volume(volumePath.m_text, "rb");
        // Built without formatting: a '%' in the path stays as it is.
        if (!volume.IsOpen())
            RaiseError(CStr("Archive is bad or corrupted.\nCan not open file ")
                           .Concat(volumePath.m_text)
                           .Concat(".")
                           .m_text);
        int32_t length = GetFileLength(volume.Get());
        if (length < 0)
            RaiseFileError(FE_BAD_FILE, volumePath.m_text);
        CSha256 hash;
        CheckCopy(CopyFileBlock(volume.Get(), destination, uint32_t(length), checked ? HashPiece : nullptr, &hash),
                  volumePath.m_text);
        if (checked) {
            unsigned char digest[SHA256_DIGEST_SIZE];
            hash.Finish(digest);
            if (!MatchesRecordedDigest(stub, tail.m_digestsAt, number, digest))
                RaiseFileError(FE_BAD_FILE, volumePath.m_text);
        }
        expected -= length;
    }
    // Every recorded volume belongs to the archive: the first one not
    // joined is named.
    if (checked && number <= tail.m_digestCount)
        RaiseFileError(FE_BAD_FILE, GetVolumePath(stubPath, tail.m_volumePrefix.m_text, number).m_text);
}

CSetupExtractor* OpenPackage(const char* stubPath)
{
    CFile stub(stubPath, "rb");
    if (!stub.IsOpen())
        RaiseFileError(FE_CANNOT_OPEN, stubPath);

    CPackageTail tail;
    ReadPackageTail(stub.Get(), stubPath, tail);

    CStr name = MakeTempName();
    CStr archivePath = name.Concat("zip");
    if (name.Length() == 0)
        RaiseFileError(FE_CANNOT_OPEN, "temporary file");
    // Registered before it exists, so that it is never left unrecorded.
    if (!RegisterTempFile(archivePath))
        RaiseError("Memory error");
    CFile archive(archivePath.m_text, "wb");
    if (!archive.IsOpen())
        RaiseFileError(FE_CANNOT_OPEN, "temporary file");

    JoinVolumes(stub.Get(), stubPath, tail, archive.Get());

    if (!archive.Close())
        RaiseFileError(FE_CANNOT_WRITE, "temporary file");
    return new (std::nothrow) CSetupExtractor(archivePath.m_text, tail.m_setupName.m_text);
}
