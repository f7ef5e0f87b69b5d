#include "fs/FileIo.h"

#include <new>

int32_t GetFileLength(FILE* stream)
{
    long position = ftell(stream);
    if (position < 0 || fseek(stream, 0, SEEK_END) != 0)
        return -1;
    long length = ftell(stream);
    if (fseek(stream, position, SEEK_SET) != 0 || length < 0 || length > INT32_MAX)
        return -1;
    return int32_t(length);
}

CopyResult CopyFileBlock(FILE* source, FILE* destination, uint32_t count, CopyObserver observer, void* context)
{
    if (count == 0)
        return COPY_OK;
    char* buffer = new (std::nothrow) char[COPY_BUFFER_SIZE];
    if (!buffer)
        return COPY_NO_MEMORY;
    CopyResult result = COPY_OK;
    while (count > 0) {
        size_t wanted = count < uint32_t(COPY_BUFFER_SIZE) ? count : size_t(COPY_BUFFER_SIZE);
        size_t got = fread(buffer, 1, wanted, source);
        if (observer && got > 0)
            observer(context, buffer, uint32_t(got));
        if (got > 0 && fwrite(buffer, 1, got, destination) != got) {
            result = COPY_WRITE_FAILED;
            break;
        }
        if (got != wanted) {
            result = COPY_READ_FAILED;
            break;
        }
        count -= uint32_t(got);
    }
    delete[] buffer;
    return result;
}

bool ReadInt32(FILE* stream, int32_t& value)
{
    unsigned char bytes[4];
    if (fread(bytes, 1, 4, stream) != 4)
        return false;
    value = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                    uint32_t(bytes[3]) << 24);
    return true;
}

int32_t ReadCountedString(FILE* stream, CStr& text, int32_t available)
{
    int32_t length;
    if (available < 4 || !ReadInt32(stream, length))
        return -1;
    if (length < 0 || length > available - 4)
        return -1;
    char* buffer = new (std::nothrow) char[size_t(length) + 1];
    if (!buffer)
        return -1;
    bool complete = fread(buffer, 1, size_t(length), stream) == size_t(length);
    buffer[length] = 0;
    if (complete)
        text.Assign(buffer);
    delete[] buffer;
    return complete ? length + 4 : -1;
}
