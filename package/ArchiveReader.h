// SPDX-License-Identifier: Zlib
// CArchiveReader: the temporary archive as minizip reads it.
//
// The archive is one open file read at offsets: minizip's file functions
// (unzOpen2_64) are built on it, and a seek only moves a position, so a
// read costs one call at most. Small reads are served from two caches of
// CACHE_SIZE bytes, one for the central directory and one for the
// entries' local headers and data, so that walking the directory and
// reading small entries, which lie side by side, takes few calls; a read
// as large as a cache goes straight to the file.
#pragma once

#include <stdint.h>

#include "ioapi.h"
#include "platform/FileSystem.h"

class CArchiveReader {
public:
    enum { CACHE_SIZE = 64 * 1024 };

    CArchiveReader();
    ~CArchiveReader();

    CArchiveReader(const CArchiveReader&) = delete;
    CArchiveReader& operator=(const CArchiveReader&) = delete;

    // The file functions that open path through this reader; the reader
    // must outlive the archive opened with them.
    void FillFunctions(zlib_filefunc64_def* functions);

    // Reads up to size bytes at offset; the number read, 0 at the end or
    // on an error (Failed then tells which).
    uint32_t ReadAt(uint64_t offset, void* buffer, uint32_t size);

    bool Failed() const { return m_failed; }
    uint64_t Size() const { return m_size; }

    // Offsets from here on belong to the central directory.
    void SetDirectoryStart(uint64_t offset) { m_directoryStart = offset; }

    // The offset in the file that the library's last seek from the start
    // went to: where it read what it has read since. (The library counts
    // the directory's own offsets from the archive's start, which lies
    // behind any bytes in front of the archive.)
    uint64_t LastSeekTarget() const { return m_seekTarget; }

private:
    struct CCache {
        char* m_data;
        uint64_t m_offset;
        uint32_t m_length;
    };

    static voidpf Open(voidpf opaque, const void* path, int mode);
    static uLong Read(voidpf opaque, voidpf stream, void* buffer, uLong size);
    static uLong Write(voidpf opaque, voidpf stream, const void* buffer, uLong size);
    static ZPOS64_T Tell(voidpf opaque, voidpf stream);
    static long Seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
    static int Close(voidpf opaque, voidpf stream);
    static int Error(voidpf opaque, voidpf stream);

    FileHandle m_file;
    uint64_t m_size;
    uint64_t m_position;
    uint64_t m_directoryStart;
    uint64_t m_seekTarget;
    bool m_failed;
    CCache m_caches[2]; // the entries', the central directory's
};
