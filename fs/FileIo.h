// Reading and copying through the runtime library's file streams.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "support/Str.h"

// The size of the one buffer through which CopyFileBlock moves data.
enum { COPY_BUFFER_SIZE = 256 * 1024 };

enum CopyResult {
    COPY_OK,           // every byte read and written
    COPY_READ_FAILED,  // the source ended early or could not be read
    COPY_WRITE_FAILED, // the destination took fewer bytes than given
    COPY_NO_MEMORY     // the copy buffer could not be had
};

// The stream's length in bytes, its position left where it was; -1 when
// it cannot be taken or does not fit 31 bits.
int32_t GetFileLength(FILE* stream);

// Sees every piece of data that CopyFileBlock has read, in order.
typedef void (*CopyObserver)(void* context, const void* data, uint32_t size);

// Copies count bytes from the source's position to the destination's
// through one fixed buffer, so memory does not grow with count; observer,
// when given, is shown each piece read (a digest rides on the copy).
CopyResult CopyFileBlock(FILE* source, FILE* destination, uint32_t count, CopyObserver observer = nullptr,
                         void* context = nullptr);

// Reads a 32-bit little-endian length L and then L bytes into text, which
// ends at the first zero byte of them. available bounds what may be read:
// a length with 4 + L beyond it is refused before anything is allocated.
// The bytes consumed, 4 + L; -1 for a refused length or a short read.
int32_t ReadCountedString(FILE* stream, CStr& text, int32_t available);

// Reads a 32-bit little-endian integer; false on a short read.
bool ReadInt32(FILE* stream, int32_t& value);
