// SPDX-License-Identifier: Zlib
#include "package/ArchiveReader.h"

#include <new>
#include <string.h>

// Serves minizip's file callbacks from one open file through two read caches. FillFunctions gives
// the library the static callbacks and this object as opaque; Open returns the same object as the
// stream, which the later callbacks cast back. Read fetches through ReadAt at m_position and
// advances by the bytes it got, while Seek only moves m_position. The object must outlive the
// library's use of the table, which holds a bare pointer to it.
CArchiveReader::CArchiveReader()
    : m_file(NO_FILE), m_size(0), m_position(0), m_directoryStart(UINT64_MAX), m_seekTarget(0), m_failed(false)
{
    for (CCache& cache : m_caches) {
        cache.m_data = nullptr;
        cache.m_offset = 0;
        cache.m_length = 0;
    }
}

CArchiveReader::~CArchiveReader()
{
    CloseFile(m_file);
    for (CCache& cache : m_caches)
        delete[] cache.m_data;
}

void CArchiveReader::FillFunctions(zlib_filefunc64_def* functions)
{
    functions->zopen64_file = Open;
    functions->zread_file = Read;
    functions->zwrite_file = Write;
    functions->ztell64_file = Tell;
    functions->zseek64_file = Seek;
    functions->zclose_file = Close;
    functions->zerror_file = Error;
    functions->opaque = this;
}

// Returns the count of bytes copied, which is short at the end of the file or after a failure.
// Starting at or past the end gives 0 with m_failed cleared; having no file gives 0 with it set.
uint32_t CArchiveReader::ReadAt(uint64_t offset, void* buffer, uint32_t size)
{
    char* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    if (m_file == NO_FILE || offset >= m_size) {
        m_failed = m_file == NO_FILE;
        return 0;
    }
    // Subtracting avoids an overflow of offset + size: in a file of 1000 bytes, 200 bytes at 900
    // become 100.
    if (uint64_t(size) > m_size - offset)
        size = uint32_t(m_size - offset);
    // Reads from the directory on have their own cache, so switching between directory and entry
    // data does not evict either. Until m_directoryStart is lowered from UINT64_MAX, practically
    // everything uses the first.
    CCache& cache = m_caches[offset >= m_directoryStart ? 1 : 0];
    while (done < size) {
        uint64_t at = offset + done;
        // Served from the cache while it holds the bytes.
        if (cache.m_data && at >= cache.m_offset && at < cache.m_offset + cache.m_length) {
            // With 500 bytes cached from 1000, a request for 300 at 1400 copies 100 here; the loop
            // then fetches the other 200 from 1500.
            uint32_t from = uint32_t(at - cache.m_offset);
            uint32_t count = cache.m_length - from;
            if (count > size - done)
                count = size - done;
            memcpy(out + done, cache.m_data + from, count);
            done += count;
            continue;
        }
        uint32_t rest = size - done;
        // A remainder of at least a cache's size goes straight into the caller's buffer and leaves
        // the cache as it was.
        if (rest >= uint32_t(CACHE_SIZE)) {
            uint32_t got = 0;
            if (!::ReadAt(m_file, out + done, rest, at, &got) || got == 0) {
                m_failed = true;
                break;
            }
            done += got;
            continue;
        }
        if (!cache.m_data) {
            cache.m_data = new (std::nothrow) char[CACHE_SIZE];
            if (!cache.m_data) {
                m_failed = true;
                break;
            }
        }
        uint32_t got = 0;
        // The read overwrites the buffer, so the old range must stop counting first; after a
        // failure the cache is simply empty.
        cache.m_length = 0;
        if (!::ReadAt(m_file, cache.m_data, CACHE_SIZE, at, &got) || got == 0) {
            m_failed = true;
            break;
        }
        cache.m_offset = at;
        cache.m_length = got;
    }
    return done;
}

voidpf CArchiveReader::Open(voidpf opaque, const void* path, int mode)
{
    CArchiveReader* reader = static_cast<CArchiveReader*>(opaque);
    const int kRead = 1; // ZLIB_FILEFUNC_MODE_READ
    // One reader holds one file: a second open before Close is refused, as is any mode that
    // includes writing.
    if (!path || (mode & 3) != kRead || reader->m_file != NO_FILE)
        return nullptr;
    FileHandle file = OpenForReading(static_cast<const char*>(path));
    CFileInfo info;
    if (file == NO_FILE || !QueryFile(file, &info) || !info.m_regular) {
        CloseFile(file);
        return nullptr;
    }
    reader->m_file = file;
    reader->m_size = info.m_size;
    reader->m_position = 0;
    reader->m_failed = false;
    return reader;
}

uLong CArchiveReader::Read(voidpf, voidpf stream, void* buffer, uLong size)
{
    CArchiveReader* reader = static_cast<CArchiveReader*>(stream);
    uint32_t wanted = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(size);
    uint32_t got = reader->ReadAt(reader->m_position, buffer, wanted);
    reader->m_position += got;
    return got;
}

uLong CArchiveReader::Write(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T CArchiveReader::Tell(voidpf, voidpf stream)
{
    return static_cast<CArchiveReader*>(stream)->m_position;
}

long CArchiveReader::Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    CArchiveReader* reader = static_cast<CArchiveReader*>(stream);
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0
                    : origin == ZLIB_FILEFUNC_SEEK_CUR ? reader->m_position
                    : origin == ZLIB_FILEFUNC_SEEK_END ? reader->m_size
                                                       : UINT64_MAX;
    if (base == UINT64_MAX)
        return -1;
    // The library moves back by a relative seek of a negative offset cast
    // to its unsigned type: the sum wraps to the offset meant.
    reader->m_position = base + offset;
    // Relative seeks leave the last absolute target in place.
    if (origin == ZLIB_FILEFUNC_SEEK_SET)
        reader->m_seekTarget = offset;
    return 0;
}

int CArchiveReader::Close(voidpf, voidpf stream)
{
    CArchiveReader* reader = static_cast<CArchiveReader*>(stream);
    bool closed = CloseFile(reader->m_file);
    // Reset even when closing failed, so that the destructor does not close the same handle again.
    reader->m_file = NO_FILE;
    return closed ? 0 : -1;
}

int CArchiveReader::Error(voidpf, voidpf stream)
{
    // Lets the library tell a read of 0 bytes at the end of the file from one that failed.
    return static_cast<CArchiveReader*>(stream)->m_failed ? 1 : 0;
}
