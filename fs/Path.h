// SPDX-License-Identifier: Zlib
// Path helpers over the file system. Paths use the target's one separator
// (PATH_SEPARATOR). None of these throws: they return what they found and
// leave the raising to their callers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "support/Str.h"

// 1 when path exists and is not a directory, else 0.
int FileExists(const char* path);

// 1 when path exists and is a directory, else 0.
int DirectoryExists(const char* path);

// Appends one separator to the text in buffer (size bytes in all) unless it
// is empty or already ends with one. Never writes past the buffer: a text
// with no room left stays as it is.
void AddBackslash(char* buffer, size_t size);

// Appends one separator to path unless it already ends with one.
void AddBackslash(CStr& path);

// Turns every separator of the other target ('/' on Windows, '\' on
// POSIX) into the target's own, in place: archive names and the package
// tail may use either, and both name a folder on every target.
void MakeNativeSeparators(CStr& path);

// Creates every missing directory of path, registering each one made for
// removal at exit. -1 when a directory before some separator was missing
// and could not be made, or the path is longer than the system takes; 1
// when the whole path is a directory after the walk; 0 when the last step
// made it.
// On POSIX a leading separator is the root, which always exists.
int32_t MakeDirectories(const char* path);

// The path up to and including its last separator; empty when it has none.
CStr GetDirectoryPart(const char* path);
