// SPDX-License-Identifier: Zlib
// Archive entry names as the process's file calls take them.
//
// An entry with general-purpose flag bit 11 has a UTF-8 name; one without
// it has a name in the system's ANSI code page (on POSIX: bytes as they
// are). Either is converted, exactly or not at all, to the code page of
// the process's ANSI calls, and the name rule applies to the result.
#pragma once

#include <stddef.h>

#include "support/Str.h"

// General-purpose flag bit 11: the entry's name (and comment) is UTF-8.
const unsigned long ENTRY_FLAG_UTF8 = 0x800;

// True when length bytes of text are UTF-8 in its strict form: shortest
// encodings only, no surrogate halves, nothing past U+10FFFF, no zero
// byte, no sequence cut short.
bool IsValidUtf8(const char* text, size_t length);

// Converts a stored name of length bytes, UTF-8 when utf8 is set, else in
// systemCodePage, to processCodePage into buffer (size bytes, terminated).
// False when a UTF-8 name is not valid UTF-8, when a character has no
// exact counterpart, or when the result does not fit.
bool ConvertEntryName(const char* stored, size_t length, bool utf8, unsigned processCodePage,
                      unsigned systemCodePage, char* buffer, size_t size);

// The Info-ZIP Unicode Path extra field (0x7075, version 1) in the
// extraLength bytes of extra: when its CRC-32 is that of the stored name,
// name and nameLength get the UTF-8 name it holds. A field whose CRC does
// not match was written for another name and is not taken.
bool FindUnicodePath(const unsigned char* extra, size_t extraLength, const char* stored, size_t storedLength,
                     const char** name, size_t* nameLength);

// The name of the current entry (its storedLength bytes, terminated, and
// the entry's general-purpose flag; its central extra field, when given,
// for a Unicode Path field, which then stands for the stored name as a
// flagged UTF-8 name) as this process uses it, into name. True when it
// converts and, its "." components dropped, obeys the entry-name rule
// (SafeName.h); name is then the converted name without them, empty for a
// name of nothing but "." components (the entry "./", which is the
// extraction directory itself). When it does not, name holds the
// converted name, or the stored bytes when the conversion failed, for the
// message. The rule is applied to the UTF-8 form on Windows (and to the
// bytes on POSIX), so no byte of a multi-byte character is ever taken
// for a separator or any other character the rule looks for.
bool MakeEntryName(const char* stored, size_t storedLength, unsigned long flag, CStr& name,
                   const unsigned char* extra = nullptr, size_t extraLength = 0);

// A name from the package tail, which carries no mark of its code page:
// the names it may mean, into asUtf8 (the text read as UTF-8, when it is
// valid UTF-8) and asSystem (read in the system's ANSI code page). Each
// comes out converted to the process's code page, or empty where its
// reading does not hold; they are equal for ASCII and on POSIX.
void MakeTailNames(const char* text, CStr& asUtf8, CStr& asSystem);
