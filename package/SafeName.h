// SPDX-License-Identifier: Zlib
// The rule for archive entry names that may be written below the
// extraction directory. It is the same on every target, so a package
// behaves alike everywhere, and the packaging tool applies it too.
#pragma once

#include <stddef.h>

// True when name, of storedLength bytes as the archive stores it, stays
// inside the extraction directory and names an ordinary file (or, with a
// trailing separator, folder) on Windows. Both '/' and '\' separate.
// Refused: an empty name; a zero byte inside; a leading separator; any
// ':'; control characters and < > " | ? *; a ".." component; a component
// ending in '.' or ' '; a Windows device name, with or without extension
// (COM¹-COM³ and LPT¹-LPT³ among them). The name is UTF-8 (or bytes), so
// every character looked for is a character, never a byte inside one.
bool IsSafeEntryName(const char* name, size_t storedLength);

// Copies name, of storedLength bytes as the archive stores it, into out
// (room for storedLength + 1 bytes) without its "." components: every "."
// followed by a separator, as in "./a", "a/./b" or the entry "./", goes.
// A final "." stays, and so does everything else, for IsSafeEntryName to
// judge; a name with a zero byte inside is copied unchanged. The length
// of the copy; 0 only for a name made of nothing but "." components.
size_t DropDotComponents(const char* name, size_t storedLength, char* out);

// True when name ends with a separator: a folder entry.
bool IsFolderEntryName(const char* name);
