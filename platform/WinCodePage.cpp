#include "platform/CodePage.h"

#include <windows.h>

#include <new>
#include <string.h>

unsigned GetProcessCodePage()
{
    return GetACP();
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

namespace {

// Code pages for which WideCharToMultiByte takes no flags and reports no
// default character: their every character has a form.
bool IsUnicodeCodePage(unsigned codePage)
{
    return codePage == CP_UTF8 || codePage == CP_UTF7 || codePage == 54936;
}

// Owns the two UTF-16 buffers of one conversion.
class CWideBuffers {
public:
    explicit CWideBuffers(size_t count)
        : m_there(new (std::nothrow) WCHAR[count]), m_back(new (std::nothrow) WCHAR[count])
    {
    }
    ~CWideBuffers()
    {
        delete[] m_there;
        delete[] m_back;
    }
    CWideBuffers(const CWideBuffers&) = delete;
    CWideBuffers& operator=(const CWideBuffers&) = delete;

    WCHAR* m_there;
    WCHAR* m_back;
};

} // namespace

bool ConvertCodePage(const char* text, size_t length, unsigned from, unsigned to, char* buffer, size_t size,
                     size_t* written)
{
    if (size == 0 || length >= 0x10000 || size >= 0x10000)
        return false;
    if (length == 0) {
        buffer[0] = 0;
        *written = 0;
        return true;
    }
    // No code page needs more UTF-16 units than bytes for a character.
    CWideBuffers wide(length);
    if (!wide.m_there || !wide.m_back)
        return false;
    int count = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text, int(length), wide.m_there, int(length));
    if (count <= 0)
        return false;

    BOOL usedDefault = FALSE;
    bool unicode = IsUnicodeCodePage(to);
    int result = WideCharToMultiByte(to, unicode ? 0 : WC_NO_BEST_FIT_CHARS, wide.m_there, count, buffer,
                                     int(size - 1), nullptr, unicode ? nullptr : &usedDefault);
    if (result <= 0 || usedDefault)
        return false;

    // Best-fit mapping may hide in a code page's tables even so: only a
    // result that reads back as the same characters is exact.
    int back = MultiByteToWideChar(to, MB_ERR_INVALID_CHARS, buffer, result, wide.m_back, int(length));
    if (back != count || memcmp(wide.m_there, wide.m_back, size_t(count) * sizeof(WCHAR)) != 0)
        return false;
    buffer[result] = 0;
    *written = size_t(result);
    return true;
}
