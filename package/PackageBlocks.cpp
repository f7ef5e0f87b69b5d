// SPDX-License-Identifier: Zlib
#include "package/PackageBlocks.h"

#include <string.h>

#include "fs/FileIo.h"
#include "package/EntryName.h"
#include "package/VolumeDigests.h"
#include "support/HeapBuffer.h"
#include "support/LittleEndian.h"

const char LARGE_BLOCK_SIGNATURE[8] = {'S', 'F', 'X', 'B', 'I', 'G', '0', '1'};
const char OPTIONS_BLOCK_SIGNATURE[8] = {'S', 'F', 'X', 'O', 'P', 'T', '0', '1'};

namespace {

enum BlockKind { BLOCK_NONE, BLOCK_DIGESTS, BLOCK_LARGE, BLOCK_OPTIONS, BLOCK_UNKNOWN_VERSION };

// The longest title an options block may hold.
const uint32_t kMaxTitle = 1024;

BlockKind KindOf(const unsigned char* signature)
{
    if (memcmp(signature, VOLUME_DIGESTS_SIGNATURE, 8) == 0)
        return BLOCK_DIGESTS;
    if (memcmp(signature, LARGE_BLOCK_SIGNATURE, 8) == 0)
        return BLOCK_LARGE;
    if (memcmp(signature, OPTIONS_BLOCK_SIGNATURE, 8) == 0)
        return BLOCK_OPTIONS;
    // A kind of ours in a version this stub does not know.
    if (memcmp(signature, LARGE_BLOCK_SIGNATURE, 6) == 0 || memcmp(signature, OPTIONS_BLOCK_SIGNATURE, 6) == 0)
        return BLOCK_UNKNOWN_VERSION;
    return BLOCK_NONE;
}

bool ReadDigests(FileHandle file, int64_t start, int64_t end, CPackageTail& tail)
{
    uint32_t count;
    if (!ReadUInt32At(file, uint64_t(end) - BLOCK_TRAILER_SIZE - 4, count) ||
        count > uint32_t(INT32_MAX - VOLUME_DIGESTS_FIXED) / VOLUME_DIGEST_SIZE ||
        end - start != int64_t(VOLUME_DIGESTS_FIXED) + int64_t(VOLUME_DIGEST_SIZE) * count)
        return false;
    tail.m_digestCount = int32_t(count);
    tail.m_digestsAt = start;
    return true;
}

bool ReadLarge(FileHandle file, int64_t start, int64_t end, CPackageTail& tail)
{
    uint64_t total, piece;
    if (end - start != LARGE_BLOCK_SIZE || !ReadUInt64At(file, uint64_t(start), total) ||
        !ReadUInt64At(file, uint64_t(start) + 8, piece) || total > uint64_t(INT64_MAX) || piece > total ||
        piece > uint64_t(start))
        return false;
    tail.m_large = true;
    tail.m_totalSize = int64_t(total);
    tail.m_pieceSize = int64_t(piece);
    tail.m_pieceAt = start - int64_t(piece);
    return true;
}

bool ReadOptions(FileHandle file, int64_t start, int64_t end, CPackageTail& tail)
{
    uint32_t flags, length;
    if (end - start < OPTIONS_BLOCK_FIXED || !ReadUInt32At(file, uint64_t(start), flags) ||
        !ReadUInt32At(file, uint64_t(start) + 4, length) || (flags & ~uint32_t(PACKAGE_OPTIONS_KNOWN)) != 0 ||
        length > kMaxTitle || end - start != int64_t(OPTIONS_BLOCK_FIXED) + length)
        return false;
    CHeapBuffer<char> title(length + 1);
    if (!title.Get() || !ReadExactly(file, title.Get(), length, uint64_t(start) + 8) ||
        !IsValidUtf8(title.Get(), length))
        return false;
    // A title is one line of text: no control characters, C0, DEL or C1
    // (U+0080 to U+009F, in UTF-8 0xC2 before 0x80 to 0x9F).
    const unsigned char* text = reinterpret_cast<const unsigned char*>(title.Get());
    for (uint32_t i = 0; i < length; ++i)
        if (text[i] < 0x20 || text[i] == 0x7F || (text[i] == 0xC2 && text[i + 1] < 0xA0))
            return false;
    title.Get()[length] = 0;
    tail.m_options = flags;
    tail.m_title.Assign(title.Get());
    return true;
}

} // namespace

bool ReadPackageBlocks(FileHandle file, CPackageTail& tail)
{
    // What the tail itself says, before a large block stands in for it.
    bool placeholder = tail.m_totalSize == int64_t(TAIL_SIZE_IN_LARGE_BLOCK);
    int64_t tailPiece = tail.m_pieceSize;
    bool seen[BLOCK_UNKNOWN_VERSION] = {};
    int64_t at = tail.m_start;
    while (at >= BLOCK_TRAILER_SIZE) {
        unsigned char trailer[BLOCK_TRAILER_SIZE];
        if (!ReadExactly(file, trailer, BLOCK_TRAILER_SIZE, uint64_t(at - BLOCK_TRAILER_SIZE)))
            return false;
        BlockKind kind = KindOf(trailer);
        if (kind == BLOCK_NONE)
            break;
        uint32_t length = GetLe32(trailer + 8);
        if (kind == BLOCK_UNKNOWN_VERSION || seen[kind] || length < BLOCK_TRAILER_SIZE || int64_t(length) > at)
            return false;
        seen[kind] = true;
        int64_t start = at - int64_t(length);
        bool read = kind == BLOCK_DIGESTS ? ReadDigests(file, start, at, tail)
                    : kind == BLOCK_LARGE ? ReadLarge(file, start, at, tail)
                                          : ReadOptions(file, start, at, tail);
        if (!read)
            return false;
        at = start;
        // The large block is the first of the blocks: before it lies the
        // first archive piece, payload that may spell anything.
        if (kind == BLOCK_LARGE)
            break;
    }
    // The tail and the large block agree: the sizes are in one of them,
    // and in the large form the tail holds no piece.
    return tail.m_large ? placeholder && tailPiece == 0 : !placeholder;
}
