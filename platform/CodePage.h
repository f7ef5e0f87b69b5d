// SPDX-License-Identifier: Zlib
// The code pages that names move between: the one of the stub's own
// texts, the system's ANSI code page, and exact conversion from one to the
// other. On Windows the stub's texts are UTF-8 (its calls convert them to
// the wide form) and the system says what its ANSI code page is; on POSIX
// names are bytes that pass as they are, so both code pages are UTF-8 and
// nothing converts.
#pragma once

#include <stddef.h>

const unsigned CODE_PAGE_UTF8 = 65001;

// The code page of the stub's own texts, which its file calls take: UTF-8.
unsigned GetProcessCodePage();

// The system's ANSI code page, also when the process runs with another:
// the code page of names written without a mark of their own.
unsigned GetSystemCodePage();

// Converts length bytes of text (a name: fewer than PATH_BUFFER_SIZE) from code
// page from to code page to, into buffer (size bytes), terminated;
// *written gets the result's length.
// True only when every character has its exact counterpart (no best-fit
// mapping, no default character, the result converts back to the same
// characters) and the result fits the buffer with its terminator.
bool ConvertCodePage(const char* text, size_t length, unsigned from, unsigned to, char* buffer, size_t size,
                     size_t* written);
