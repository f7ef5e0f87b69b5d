// SPDX-License-Identifier: Zlib
#include "package/PackageEnd.h"

#include <string.h>

#include "fs/FileIo.h"
#include "package/Package.h"
#include "support/LittleEndian.h"

namespace {

// The bytes of the PE headers that lead to the security directory.
enum {
    DOS_NEW_HEADER_AT = 0x3C,    // e_lfanew: the offset of "PE\0\0"
    COFF_HEADER_SIZE = 24,       // the signature and the file header
    OPTIONAL_SIZE_AT = 20,       // SizeOfOptionalHeader, from the signature
    PE32_MAGIC = 0x10B,
    PE32_PLUS_MAGIC = 0x20B,
    PE32_DIRECTORIES_AT = 96,    // from the optional header; the count before
    PE32_PLUS_DIRECTORIES_AT = 112,
    SECURITY_DIRECTORY = 4,
    CERTIFICATE_HEADER_SIZE = 8, // dwLength, wRevision, wCertificateType
    MAX_SIGNER_PADDING = 7
};

bool ReadAt(FileHandle file, int64_t offset, void* buffer, uint32_t size, int64_t fileLength)
{
    if (offset < 0 || offset + int64_t(size) > fileLength)
        return false;
    return ReadExactly(file, buffer, size, uint64_t(offset));
}

// A tail that ends at end holds together and its piece starts an archive:
// a local header, or the end record of an empty archive.
bool TailEndsAt(FileHandle file, int64_t end)
{
    CPackageTail tail;
    if (!ReadTailEndingAt(file, end, tail))
        return false;
    if (tail.m_pieceSize == 0)
        return true;
    unsigned char start[4];
    if (tail.m_pieceSize < 4 || !ReadExactly(file, start, 4, uint64_t(tail.m_pieceAt)))
        return false;
    // A local header, or the end record (classic or ZIP64) of an archive
    // without entries.
    return start[0] == 'P' && start[1] == 'K' &&
           ((start[2] == 3 && start[3] == 4) || (start[2] == 5 && start[3] == 6) || (start[2] == 6 && start[3] == 6));
}

} // namespace

int64_t FindCertificateTable(FileHandle stream, int64_t fileLength)
{
    unsigned char dos[DOS_NEW_HEADER_AT + 4];
    if (!ReadAt(stream, 0, dos, sizeof(dos), fileLength) || dos[0] != 'M' || dos[1] != 'Z')
        return -1;
    int64_t pe = GetLe32(dos + DOS_NEW_HEADER_AT);
    unsigned char coff[COFF_HEADER_SIZE + 2];
    if (!ReadAt(stream, pe, coff, sizeof(coff), fileLength) || memcmp(coff, "PE\0\0", 4) != 0)
        return -1;
    int64_t optional = pe + COFF_HEADER_SIZE;
    uint32_t optionalSize = GetLe16(coff + OPTIONAL_SIZE_AT);
    uint32_t magic = GetLe16(coff + COFF_HEADER_SIZE);
    uint32_t directoriesAt = magic == PE32_MAGIC ? PE32_DIRECTORIES_AT
                             : magic == PE32_PLUS_MAGIC ? PE32_PLUS_DIRECTORIES_AT
                                                        : 0;
    uint32_t securityAt = directoriesAt + 8 * SECURITY_DIRECTORY;
    if (directoriesAt == 0 || optionalSize < securityAt + 8)
        return -1;
    unsigned char count[4];
    unsigned char security[8];
    if (!ReadAt(stream, optional + directoriesAt - 4, count, 4, fileLength) ||
        GetLe32(count) <= SECURITY_DIRECTORY || !ReadAt(stream, optional + securityAt, security, 8, fileLength))
        return -1;
    // Unlike the other directories this one holds a file offset. The
    // table lies behind the headers and ends the file.
    int64_t table = GetLe32(security);
    int64_t tableSize = GetLe32(security + 4);
    if (tableSize < CERTIFICATE_HEADER_SIZE || table < optional + optionalSize || table + tableSize != fileLength)
        return -1;
    return table;
}

int64_t FindPackageEnd(FileHandle stream, int64_t fileLength, bool& isSigned)
{
    isSigned = false;
    int64_t table = FindCertificateTable(stream, fileLength);
    for (int64_t end = table; table >= 0 && end >= 0 && table - end <= MAX_SIGNER_PADDING; --end) {
        if (end < table) {
            unsigned char padding;
            if (!ReadAt(stream, end, &padding, 1, fileLength) || padding != 0)
                break;
        }
        if (TailEndsAt(stream, end)) {
            isSigned = true;
            return end;
        }
    }
    return fileLength;
}
