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
// ending in '.' or ' '; a Windows device name, with or without extension.
bool IsSafeEntryName(const char* name, size_t storedLength);

// True when name ends with a separator: a folder entry.
bool IsFolderEntryName(const char* name);
