// SPDX-License-Identifier: Zlib
#include "platform/WideText.h"

#include <new>
#include <windows.h>

// Converts between UTF-8 and UTF-16 through the two Windows conversion calls, with flags that make
// them fail on malformed input instead of substituting characters. ToWideCopy measures with
// WideLength, allocates exactly that many units and fills them through ToWide. When a conversion
// into a caller's buffer fails, that buffer is left holding an empty string.
bool ToWide(const char* text, wchar_t* buffer, size_t count)
{
    if (count == 0)
        return false;
    int written = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, buffer, int(count));
    if (written <= 0) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

wchar_t* ToWideCopy(const char* text)
{
    size_t count = WideLength(text);
    if (count == 0)
        return nullptr;
    wchar_t* buffer = static_cast<wchar_t*>(operator new(count * sizeof(wchar_t), std::nothrow));
    if (buffer && !ToWide(text, buffer, count)) {
        operator delete(buffer);
        buffer = nullptr;
    }
    return buffer;
}

bool FromWide(const wchar_t* text, int count, char* buffer, size_t size)
{
    if (size == 0)
        return false;
    // WC_ERR_INVALID_CHARS: a lone surrogate half is refused rather than
    // turned into U+FFFD, which would name another file.
    int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, count, buffer, int(size - 1), nullptr, nullptr);
    if (written <= 0 && !(count == 0 || (count < 0 && text[0] == 0))) {
        buffer[0] = 0;
        return false;
    }
    if (written < 0)
        written = 0;
    // With count -1 the terminator was written and counted.
    if (count < 0 && written > 0)
        --written;
    // For "ab" with count -1 the call returns 3, the decrement gives 2, and this 0 lands on the
    // terminator already there; with count 2 the call adds none and this line supplies it.
    buffer[written] = 0;
    return true;
}

size_t WideLength(const char* text)
{
    int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    return count > 0 ? size_t(count) : 0;
}
