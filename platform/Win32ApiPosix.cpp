// SPDX-License-Identifier: Zlib
#include "platform/Win32Api.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Implements a handful of Windows calls with C library and POSIX ones; the functions share no
// state. GetTempPathA builds its path in a local array first, so the caller's buffer is written
// only once the whole result is known to fit, and it returns 0 when the path cannot be built.
DWORD GetTempPathA(DWORD size, LPSTR buffer)
{
    const char* setting = getenv("TMPDIR");
    if (!setting || !*setting)
        setting = "/tmp";
    // As on Windows the result is a full path: a relative setting is taken
    // from the current directory, which the launch changes later.
    char dir[4096];
    if (setting[0] == '/') {
        if (strlen(setting) >= sizeof(dir))
            return 0;
        strcpy(dir, setting);
    } else {
        if (!getcwd(dir, sizeof(dir)))
            return 0;
        size_t cwdLength = strlen(dir);
        if (cwdLength + 1 + strlen(setting) >= sizeof(dir))
            return 0;
        if (dir[cwdLength - 1] != '/')
            dir[cwdLength++] = '/';
        strcpy(dir + cwdLength, setting);
    }
    size_t length = strlen(dir);
    bool addSeparator = dir[length - 1] != '/';
    size_t needed = length + (addSeparator ? 1 : 0);
    // With /tmp, needed is 5: a size of 6 or more stores "/tmp/" and returns 5, while a smaller
    // size returns 6, which counts the terminator.
    if (needed + 1 > size)
        return DWORD(needed + 1);
    memcpy(buffer, dir, length);
    if (addSeparator)
        buffer[length] = '/';
    buffer[needed] = 0;
    return DWORD(needed);
}

int lstrlenA(LPCSTR text)
{
    return text ? int(strlen(text)) : 0;
}

LPSTR lstrcatA(LPSTR text, LPCSTR added)
{
    return strcat(text, added);
}

DWORD GetCurrentProcessId()
{
    return DWORD(getpid());
}

int _strcmpi(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        // Only A to Z are folded, so the order does not depend on the locale, and bytes from 0x80
        // up compare as unsigned values.
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}
