// SPDX-License-Identifier: Zlib
// CStr: the heap string that carries every path, name and message.
//
// One owned, zero-terminated buffer and the number of characters it can
// hold before its terminator. A text that fits the capacity is copied into
// the existing buffer; one that does not gets a fresh buffer of exactly its
// size. Copies are deep. An empty string of capacity 0 uses one shared,
// never freed empty text instead of a buffer of its own. Running out of
// memory never leaves a null buffer: the string falls back to that text.
#pragma once

#include <stdint.h>

class CStr {
public:
    CStr();
    CStr(const char* text);
    CStr(const char* buffer, uint32_t count);
    explicit CStr(uint32_t capacity);
    CStr(const CStr& other);
    ~CStr();

    CStr& operator=(const CStr& other) { return Assign(other); }

    CStr& Assign(const char* text);
    CStr& Assign(const CStr& other);
    CStr& Append(const char* text);
    CStr& Append(const CStr& other) { return Append(other.m_text); }

    CStr Concat(const char* text) const;
    CStr Left(int32_t count) const;
    int32_t ReverseFind(char c) const;
    void ReplaceAll(const char* find, const char* replacement);
    bool EndsWith(const char* tail, bool ignoreCase) const;

    uint32_t Length() const;

    // Exchanges the buffers and capacities of the two strings; copies
    // nothing and allocates nothing.
    void Swap(CStr& other);

    char* m_text;
    uint32_t m_capacity;

private:
    void Reallocate(const char* text);
    void AllocateZeroed(uint32_t capacity);
};

// A new heap copy of text (length + 1 bytes) that the caller frees with
// delete[]; null for a null text or when memory runs out.
char* DupString(const char* text);
