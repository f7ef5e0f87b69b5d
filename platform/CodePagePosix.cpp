// SPDX-License-Identifier: Zlib
#include "platform/CodePage.h"

#include <string.h>

unsigned GetProcessCodePage()
{
    return CODE_PAGE_UTF8;
}

unsigned GetSystemCodePage()
{
    return CODE_PAGE_UTF8;
}

bool ConvertCodePage(const char* text, size_t length, unsigned from, unsigned to, char* buffer, size_t size,
                     size_t* written)
{
    // Names are bytes here: the only conversion is none at all.
    if (from != to || length >= size)
        return false;
    memcpy(buffer, text, length);
    buffer[length] = 0;
    *written = length;
    return true;
}
