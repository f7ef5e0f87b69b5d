// SPDX-License-Identifier: Zlib
// Reading at offsets and copying between open files.
#pragma once

#include <stdint.h>

#include "platform/FileSystem.h"
#include "support/Str.h"

// The size of the one buffer through which CopyFileBlock moves data.
enum { COPY_BUFFER_SIZE = 1024 * 1024 };

enum CopyResult {
    COPY_OK,           // every byte read and written
    COPY_READ_FAILED,  // the source ended early or could not be read
    COPY_WRITE_FAILED, // the destination did not take every byte
    COPY_DISK_FULL,    // ... because its volume is full
    COPY_NO_MEMORY     // the copy buffer could not be had
};

// The file's length in bytes; -1 when it cannot be had.
int64_t GetFileLength(FileHandle file);

// Reads exactly size bytes at offset; false when fewer came.
bool ReadExactly(FileHandle file, void* buffer, uint32_t size, uint64_t offset);

// Sees every piece of data that CopyFileBlock has read, in order.
typedef void (*CopyObserver)(void* context, const void* data, uint32_t size);

// Copies count bytes from offset of source to the end of what was written
// to destination, through one fixed buffer, so memory does not grow with
// count; observer, when given, is shown each piece read (a digest rides on
// the copy).
CopyResult CopyFileBlock(FileHandle source, uint64_t offset, FileHandle destination, uint64_t count,
                         CopyObserver observer = nullptr, void* context = nullptr);

// Reads a 32-bit little-endian length L at offset and then L bytes into
// text, which ends at the first zero byte of them. available bounds what
// may be read: a length with 4 + L beyond it is refused before anything is
// allocated. The bytes consumed, 4 + L; -1 for a refused length or a short
// read.
int64_t ReadCountedString(FileHandle file, uint64_t offset, CStr& text, int64_t available);

// Reads a little-endian integer at offset; false on a short read.
bool ReadInt32At(FileHandle file, uint64_t offset, int32_t& value);
bool ReadUInt32At(FileHandle file, uint64_t offset, uint32_t& value);
bool ReadUInt64At(FileHandle file, uint64_t offset, uint64_t& value);
