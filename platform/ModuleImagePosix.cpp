// SPDX-License-Identifier: Zlib
#include "platform/ModuleImage.h"

#include <string.h>
#include <unistd.h>

#include "platform/SystemCalls.h"

namespace {

const char kOwnImage[] = "/proc/self/exe";

char s_modulePath[PATH_BUFFER_SIZE];

} // namespace

bool GetModuleImagePath(char* buffer, size_t size)
{
    if (size == 0)
        return false;
    buffer[0] = 0;
    char path[PATH_BUFFER_SIZE];
    ssize_t length = readlink(kOwnImage, path, sizeof(path) - 1);
    if (length <= 0 || size_t(length) + 1 > size || size_t(length) + 1 > sizeof(s_modulePath))
        return false;
    path[length] = 0;
    memcpy(buffer, path, size_t(length) + 1);
    memcpy(s_modulePath, path, size_t(length) + 1);
    return true;
}

bool IsModuleImagePath(const char* path)
{
    return s_modulePath[0] != 0 && strcmp(path, s_modulePath) == 0;
}

FileHandle OpenModuleImage(const char* path, bool* notImage)
{
    *notImage = false;
    // The kernel's own link to the image: a file put at the program's old
    // name after it started is never read. Systems without it have only
    // the name.
    FileFailure why = FILE_FAILED;
    FileHandle image = GetSystemCalls().m_open(kOwnImage, &why);
    if (image != NO_FILE || why != FILE_MISSING)
        return image;
    return GetSystemCalls().m_open(path, nullptr);
}
