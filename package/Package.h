// SPDX-License-Identifier: Zlib
// The package: the tail at the end of the first volume (PackageTail.h),
// the blocks before it (PackageBlocks.h), and the joining of the
// archive's pieces into one temporary ZIP file.
//
// Continuation volume k is the first volume's path with the extension of
// its file name replaced by the prefix and k ("%02d").
#pragma once

#include <stdint.h>

#include "package/PackageTail.h"
#include "platform/FileSystem.h"
#include "support/Str.h"

class CSetupExtractor;

// Reads the tail that ends at end of the open first volume; false when it
// does not hold together. The tail's sizes as it holds them: in the large
// form its total is TAIL_SIZE_IN_LARGE_BLOCK and its piece empty.
bool ReadTailEndingAt(FileHandle file, int64_t end, CPackageTail& tail);

// Reads and checks the tail of the open first volume at path and the
// blocks before it. Throws CFileError FE_BAD_FILE with path when they do
// not hold together.
void ReadPackageTail(FileHandle file, const char* path, CPackageTail& tail);

// The path of continuation volume number of the first volume at stubPath.
CStr GetVolumePath(const char* stubPath, const char* prefix, int number);

// prefix followed by number in decimal, at least two digits.
CStr AppendVolumeNumber(const char* prefix, int number);

// Copies the first archive piece and then whole continuation volumes 1,
// 2, ... behind what destination holds, until tail.m_totalSize bytes are
// reached. Each volume must be a regular file no longer than the bytes
// still to be joined, and is refused before it is read otherwise. With
// recorded digests each volume is hashed as it is copied; a volume whose
// digest differs, one past the recorded count and a package that ends
// before its last recorded volume are refused as bad files with that
// volume's path. Throws the join's errors; spaceFolder names the folder
// in the message of a full volume.
void JoinVolumes(FileHandle stub, const char* stubPath, const CPackageTail& tail, FileHandle destination,
                 const char* spaceFolder);

// Reads the tail of the stub at stubPath, joins the archive into a new
// registered temporary archive and returns an extractor for it; null only
// when the extractor itself cannot be allocated. When stubPath is the
// running program's own path, the file read is the program's own image.
CSetupExtractor* OpenPackage(const char* stubPath);
