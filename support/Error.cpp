// SPDX-License-Identifier: Zlib
#include "support/Error.h"

#include <new>
#include <string.h>

// Completes format, which holds "%s" conversions, by putting argument in
// place of each of them; any other '%' stays as it is. The buffer is sized
// from the actual texts, so no path, however long, can overflow it.
static char* FormatMessage(const char* format, const char* argument)
{
    size_t formatLength = strlen(format);
    size_t argumentLength = strlen(argument);
    size_t conversions = 0;
    for (const char* p = format; (p = strstr(p, "%s")) != nullptr; p += 2)
        ++conversions;
    char* buffer = new (std::nothrow) char[formatLength + conversions * argumentLength + 1];
    if (!buffer)
        return nullptr;
    char* out = buffer;
    for (const char* p = format; *p;) {
        if (p[0] == '%' && p[1] == 's') {
            memcpy(out, argument, argumentLength);
            out += argumentLength;
            p += 2;
        } else {
            *out++ = *p++;
        }
    }
    *out = 0;
    return buffer;
}

CError::CError(const char* format, const char* argument)
{
    if (!argument) {
        m_message.Assign(format);
        return;
    }
    char* buffer = FormatMessage(format, argument);
    // Out of memory: the format alone is better than no message at all.
    m_message.Assign(buffer ? buffer : format);
    delete[] buffer;
}

CError::~CError() {}

void RaiseError(const char* text)
{
    throw CError(text);
}
