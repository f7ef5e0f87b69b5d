// SPDX-License-Identifier: Zlib
#include "platform/CodePage.h"

#include <windows.h>

#include <string.h>

#include "platform/FileSystem.h"

unsigned GetProcessCodePage()
{
    // The stub's texts are UTF-8 on every Windows: its calls take the
    // system's wide form (WideText.h), whatever GetACP() says.
    return CP_UTF8;
}

unsigned GetSystemCodePage()
{
    // GetACP() answers for the process, which the manifest may have moved
    // to UTF-8; the system locale still knows its own ANSI code page.
    DWORD codePage = 0;
    int got = GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                             reinterpret_cast<LPWSTR>(&codePage), sizeof(codePage) / sizeof(WCHAR));
    return got && codePage ? unsigned(codePage) : unsigned(GetACP());
}

bool ConvertCodePage(const char* text, size_t length, unsigned from, unsigned to, char* buffer, size_t size,
                     size_t* written)
{
    // Names fit a path buffer; no code page needs more UTF-16 units than
    // bytes for a character.
    WCHAR there[PATH_BUFFER_SIZE];
    WCHAR back[PATH_BUFFER_SIZE];
    if (size == 0 || length >= PATH_BUFFER_SIZE)
        return false;
    if (length == 0) {
        buffer[0] = 0;
        *written = 0;
        return true;
    }
    int count = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text, int(length), there, PATH_BUFFER_SIZE);
    if (count <= 0)
        return false;

    // Code pages in which every character has a form take no flags and
    // report no default character.
    bool unicode = to == CP_UTF8 || to == CP_UTF7 || to == 54936;
    BOOL usedDefault = FALSE;
    int result = WideCharToMultiByte(to, unicode ? 0 : WC_NO_BEST_FIT_CHARS, there, count, buffer,
                                     int(size - 1 < PATH_BUFFER_SIZE ? size - 1 : PATH_BUFFER_SIZE),
                                     nullptr, unicode ? nullptr : &usedDefault);
    if (result <= 0 || usedDefault)
        return false;

    // Best-fit mapping may hide in a code page's tables even so: only a
    // result that reads back as the same characters is exact.
    int again = MultiByteToWideChar(to, MB_ERR_INVALID_CHARS, buffer, result, back, PATH_BUFFER_SIZE);
    if (again != count || memcmp(there, back, size_t(count) * sizeof(WCHAR)) != 0)
        return false;
    buffer[result] = 0;
    *written = size_t(result);
    return true;
}
