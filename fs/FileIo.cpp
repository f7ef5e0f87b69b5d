// SPDX-License-Identifier: Zlib
#include "fs/FileIo.h"

#include "support/HeapBuffer.h"
#include "support/LittleEndian.h"

// Moves bytes between open files at explicit offsets that each loop advances itself. The integer
// readers and ReadCountedString rest on ReadExactly, which repeats ReadAt until the request is
// filled, while CopyFileBlock has its own loop because it passes on each partial piece as it
// comes. Results given by reference are set only after a full read.
int64_t GetFileLength(FileHandle file)
{
    CFileInfo info;
    if (!QueryFile(file, &info) || info.m_size > uint64_t(INT64_MAX))
        return -1;
    return int64_t(info.m_size);
}

bool ReadExactly(FileHandle file, void* buffer, uint32_t size, uint64_t offset)
{
    char* out = static_cast<char*>(buffer);
    while (size > 0) {
        uint32_t got = 0;
        // A read may bring less than asked, so the loop goes on; zero bytes must end it, or it
        // would never finish at the end of the file.
        if (!ReadAt(file, out, size, offset, &got) || got == 0)
            return false;
        out += got;
        offset += got;
        size -= got;
    }
    return true;
}

CopyResult CopyFileBlock(FileHandle source, uint64_t offset, FileHandle destination, uint64_t count,
                         CopyObserver observer, void* context)
{
    if (count == 0)
        return COPY_OK;
    // Compared in 64 bits before narrowing: a count of 4 GiB + 10 cast first would give a 10-byte
    // buffer.
    uint32_t bufferSize = count < uint64_t(COPY_BUFFER_SIZE) ? uint32_t(count) : uint32_t(COPY_BUFFER_SIZE);
    CHeapBuffer<char> buffer(bufferSize);
    if (!buffer.Get())
        return COPY_NO_MEMORY;
    while (count > 0) {
        uint32_t wanted = count < bufferSize ? uint32_t(count) : bufferSize;
        uint32_t got = 0;
        if (!ReadAt(source, buffer.Get(), wanted, offset, &got) || got == 0)
            return COPY_READ_FAILED;
        // The observer runs before the write, so it has also seen a piece whose write then fails.
        if (observer)
            observer(context, buffer.Get(), got);
        FileFailure why = FILE_FAILED;
        if (!WriteAll(destination, buffer.Get(), got, &why))
            return why == FILE_DISK_FULL ? COPY_DISK_FULL : COPY_WRITE_FAILED;
        offset += got;
        count -= got;
    }
    return COPY_OK;
}

bool ReadUInt32At(FileHandle file, uint64_t offset, uint32_t& value)
{
    unsigned char bytes[4];
    if (!ReadExactly(file, bytes, 4, offset))
        return false;
    value = GetLe32(bytes);
    return true;
}

bool ReadInt32At(FileHandle file, uint64_t offset, int32_t& value)
{
    uint32_t raw;
    if (!ReadUInt32At(file, offset, raw))
        return false;
    value = int32_t(raw);
    return true;
}

bool ReadUInt64At(FileHandle file, uint64_t offset, uint64_t& value)
{
    unsigned char bytes[8];
    if (!ReadExactly(file, bytes, 8, offset))
        return false;
    value = GetLe64(bytes);
    return true;
}

int64_t ReadCountedString(FileHandle file, uint64_t offset, CStr& text, int64_t available)
{
    int32_t length;
    if (available < 4 || !ReadInt32At(file, offset, length))
        return -1;
    // With available at 10, a length of 6 passes and 7 is refused. Subtracting on the right avoids
    // the overflow of 4 + length near INT32_MAX.
    if (length < 0 || length > available - 4)
        return -1;
    CHeapBuffer<char> buffer(size_t(length) + 1);
    if (!buffer.Get())
        return -1;
    if (!ReadExactly(file, buffer.Get(), uint32_t(length), offset + 4))
        return -1;
    buffer.Get()[length] = 0;
    text.Assign(buffer.Get());
    return int64_t(length) + 4;
}
