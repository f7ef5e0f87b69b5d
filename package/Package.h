// The package: the tail at the end of the first volume and the joining of
// the archive's pieces into one temporary ZIP file.
//
// Tail layout, 32-bit little-endian integers; offset from the tail start,
// size in bytes, field:
//   0        4       setup program name length n
//   4        n       setup program name (no terminator)
//   4+n      4       total archive size
//   8+n      4       volume prefix length p
//   12+n     p       volume prefix (no terminator)
//   12+n+p   T-16-n-p first archive piece
//   T-4      4       tail length T (the file's last 4 bytes)
// Continuation volume k is the first volume's path with the extension of
// its file name replaced by the prefix and k ("%02d").
//
// The tail ends the package, which is the first volume's end or, when the
// volume is signed, the start of its certificate table (PackageEnd.h).
// Just before the tail the package may record the volumes' digests
// (VolumeDigests.h); the join then checks every volume against them.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "support/Str.h"

class CSetupExtractor;

struct CPackageTail {
    CStr m_setupName;
    CStr m_volumePrefix;
    int32_t m_totalSize;  // the whole archive
    int32_t m_pieceSize;  // the first archive piece
    int32_t m_end;        // the offset just past the tail
    bool m_signed;        // a certificate table follows the package
    int32_t m_digestCount; // volume digests recorded; -1: none
    int32_t m_digestsAt;  // the offset of the first recorded digest

    CPackageTail() : m_totalSize(0), m_pieceSize(0), m_end(0), m_signed(false), m_digestCount(-1), m_digestsAt(0) {}
};

// The smallest tail: the four length fields, empty texts, no piece.
enum { MIN_TAIL_LENGTH = 16 };

// Reads the tail that ends at end of the open first volume, leaving the
// stream at the first archive piece; false when it does not hold together.
bool ReadTailEndingAt(FILE* stream, int32_t end, CPackageTail& tail);

// Reads and checks the tail of the open first volume at path, and the
// volume digests before it, leaving the stream at the first archive piece.
// Throws CFileError FE_BAD_FILE with path when the tail or the digest
// block does not hold together.
void ReadPackageTail(FILE* stream, const char* path, CPackageTail& tail);

// The path of continuation volume number of the first volume at stubPath.
CStr GetVolumePath(const char* stubPath, const char* prefix, int number);

// prefix followed by number in decimal, at least two digits.
CStr AppendVolumeNumber(const char* prefix, int number);

// Copies the first archive piece, from the stream's position, and then
// whole continuation volumes 1, 2, ... into destination, which the caller
// has opened, until tail.m_totalSize bytes are reached or passed. With
// recorded digests each volume is hashed as it is copied; a volume whose
// digest differs, one past the recorded count and a package that ends
// before its last recorded volume are refused as bad files with that
// volume's path. Throws the join's errors.
void JoinVolumes(FILE* stub, const char* stubPath, const CPackageTail& tail, FILE* destination);

// Reads the tail of the stub at stubPath, joins the archive into a new
// registered temporary archive and returns an extractor for it; null only
// when the extractor itself cannot be allocated.
CSetupExtractor* OpenPackage(const char* stubPath);
