// SPDX-License-Identifier: Zlib
#include "support/Str.h"

#include <new>
#include <string.h>

#include "platform/Platform.h"

namespace {

// The empty text that every string of capacity 0 shares, so that empty
// strings cost no allocation (arrays make them by the thousand) and a
// string whose buffer cannot be had still holds a valid text. Only a zero
// byte is ever written into it: capacity 0 takes no other text in place.
// It is never freed.
char g_emptyText[1] = {0};

bool IsOwned(const char* text) { return text != g_emptyText; }

void FreeText(char* text)
{
    if (text && IsOwned(text))
        delete[] text;
}

} // namespace

char* DupString(const char* text)
{
    if (!text)
        return nullptr;
    size_t length = strlen(text);
    char* copy = new (std::nothrow) char[length + 1];
    if (!copy)
        return nullptr;
    memcpy(copy, text, length + 1);
    return copy;
}

void CStr::Reallocate(const char* text)
{
    FreeText(m_text);
    m_text = *text ? DupString(text) : nullptr;
    if (!m_text)
        m_text = g_emptyText;
}

// A buffer of capacity + 1 zero bytes; the shared empty text for capacity
// 0, or with capacity 0 when that much memory is not to be had.
void CStr::AllocateZeroed(uint32_t capacity)
{
    m_text = capacity ? new (std::nothrow) char[size_t(capacity) + 1] : nullptr;
    if (!m_text) {
        m_text = nullptr;
        m_capacity = 0;
        Reallocate("");
        return;
    }
    m_capacity = capacity;
    memset(m_text, 0, size_t(capacity) + 1);
}

CStr::CStr() : m_text(nullptr), m_capacity(0)
{
    Reallocate("");
}

CStr::CStr(const char* text) : m_text(nullptr), m_capacity(0)
{
    Reallocate(text);
    m_capacity = Length();
}

CStr::CStr(const char* buffer, uint32_t count) : m_text(nullptr), m_capacity(0)
{
    AllocateZeroed(count);
    if (m_capacity == count)
        strncpy(m_text, buffer, count);
}

CStr::CStr(uint32_t capacity) : m_text(nullptr), m_capacity(0)
{
    AllocateZeroed(capacity);
}

CStr::CStr(const CStr& other) : m_text(nullptr), m_capacity(0)
{
    Reallocate(other.m_text);
    m_capacity = Length();
}

CStr::~CStr()
{
    FreeText(m_text);
}

void CStr::Swap(CStr& other)
{
    char* text = m_text;
    uint32_t capacity = m_capacity;
    m_text = other.m_text;
    m_capacity = other.m_capacity;
    other.m_text = text;
    other.m_capacity = capacity;
}

uint32_t CStr::Length() const
{
    return uint32_t(strlen(m_text));
}

CStr& CStr::Assign(const char* text)
{
    if (text == m_text)
        return *this;
    size_t length = strlen(text);
    if (length > m_capacity) {
        Reallocate(text);
        m_capacity = Length();
    } else {
        // text may lie inside this buffer (a tail of the own text).
        memmove(m_text, text, length + 1);
    }
    return *this;
}

CStr& CStr::Assign(const CStr& other)
{
    if (&other == this)
        return *this;
    return Assign(other.m_text);
}

CStr& CStr::Append(const char* text)
{
    size_t length = strlen(m_text);
    size_t added = strlen(text);
    if (length + added <= m_capacity) {
        // text may be this string's own text, whose terminator lies where
        // the copy starts.
        memmove(m_text + length, text, added + 1);
        return *this;
    }
    if (length + added > UINT32_MAX - 1)
        return *this;
    char* block = new (std::nothrow) char[length + added + 1];
    if (!block)
        return *this; // the text stays as it was
    memcpy(block, m_text, length);
    memcpy(block + length, text, added + 1);
    FreeText(m_text);
    m_text = block;
    m_capacity = uint32_t(length + added);
    return *this;
}

CStr CStr::Concat(const char* text) const
{
    CStr copy(*this);
    copy.Append(text);
    return CStr(copy);
}

CStr CStr::Left(int32_t count) const
{
    return CStr(m_text, uint32_t(count < 0 ? 0 : count));
}

int32_t CStr::ReverseFind(char c) const
{
    const char* found = strrchr(m_text, c);
    return found ? int32_t(found - m_text) : -1;
}

void CStr::ReplaceAll(const char* find, const char* replacement)
{
    size_t findLength = strlen(find);
    if (findLength == 0)
        return;
    CStr output(Length());
    const char* cursor = m_text;
    const char* found;
    while ((found = strstr(cursor, find)) != nullptr) {
        CStr piece(cursor, uint32_t(found - cursor));
        output.Append(piece);
        output.Append(replacement);
        cursor = found + findLength;
    }
    output.Append(cursor);
    Assign(output);
}

bool CStr::EndsWith(const char* tail, bool ignoreCase) const
{
    size_t length = strlen(m_text);
    size_t tailLength = strlen(tail);
    if (length < tailLength)
        return false;
    const char* part = m_text + (length - tailLength);
    if (ignoreCase)
        return _strcmpi(part, tail) == 0;
    return strcmp(part, tail) == 0;
}
