// SPDX-License-Identifier: Zlib
#include "package/DiskSpace.h"

#include <string.h>

#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "support/Error.h"

namespace {

// MB as the message counts them: 2^20 bytes.
const unsigned kMegabyteShift = 20;

// value in decimal at the end of text.
void AppendNumber(CStr& text, uint32_t value)
{
    char digits[12];
    char* out = digits + sizeof(digits) - 1;
    *out = 0;
    do {
        *--out = char('0' + value % 10);
        value /= 10;
    } while (value);
    text.Append(out);
}

} // namespace

void RaiseNoSpace(const char* folder, uint64_t needed)
{
    uint64_t free = 0;
    GetFreeDiskBytes(folder, &free);
    CStr message("Not enough disk space in ");
    message.Append(folder);
    message.Append(": ");
    // Needed rounded up, free rounded down: "1 MB needed, 0 MB free"
    // rather than two equal figures.
    uint64_t neededMegabytes = (needed >> kMegabyteShift) + ((needed & ((1u << kMegabyteShift) - 1)) ? 1 : 0);
    uint64_t freeMegabytes = free >> kMegabyteShift;
    AppendNumber(message, neededMegabytes > UINT32_MAX ? UINT32_MAX : uint32_t(neededMegabytes));
    message.Append(" MB needed, ");
    AppendNumber(message, freeMegabytes > UINT32_MAX ? UINT32_MAX : uint32_t(freeMegabytes));
    message.Append(" MB free.");
    RaiseError(message.m_text);
}

void CheckFreeSpace(const char* folder, uint64_t needed)
{
    uint64_t free = 0;
    if (GetFreeDiskBytes(folder, &free) && free < needed)
        RaiseNoSpace(folder, needed);
}

const char* SpaceFolderOf(const char* workingFolder, char* buffer, uint32_t size)
{
    // The working folder lies in the temporary directory; the name shown
    // is the temporary directory's, as the user knows it.
    size_t length = strlen(workingFolder);
    if (length + 1 > size)
        return workingFolder;
    memcpy(buffer, workingFolder, length + 1);
    while (length > 1 && buffer[length - 1] == PATH_SEPARATOR)
        buffer[--length] = 0;
    char* separator = strrchr(buffer, PATH_SEPARATOR);
    if (separator && separator != buffer)
        *separator = 0;
    return buffer;
}
