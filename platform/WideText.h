// SPDX-License-Identifier: Zlib
// UTF-8 texts to and from the UTF-16 of Windows' wide calls (Windows
// only; WideTextWindows.cpp). The stub's paths and messages are UTF-8 on
// Windows; they meet the system only through these conversions.
#pragma once

#include <stddef.h>
#include <wchar.h>

// text (UTF-8) into buffer, count units with the terminator; false when
// text is not UTF-8 or does not fit.
bool ToWide(const char* text, wchar_t* buffer, size_t count);

// text (UTF-8) in a new heap buffer that the caller frees with operator
// delete; null when it is not UTF-8 or memory runs out.
wchar_t* ToWideCopy(const char* text);

// count units of text (count -1: up to its terminator) into buffer (size
// bytes, terminated) as UTF-8; false when it does not fit or holds a lone
// surrogate half.
bool FromWide(const wchar_t* text, int count, char* buffer, size_t size);

// The number of UTF-16 units of text (UTF-8), its terminator included; 0
// when it is not UTF-8.
size_t WideLength(const char* text);
