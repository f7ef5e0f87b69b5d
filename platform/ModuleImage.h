// SPDX-License-Identifier: Zlib
// The stub's own file: the file that backs the running program's image.
// Each target has its own implementation file (ModuleImagePosix.cpp,
// ModuleImageWindows.cpp).
#pragma once

#include <stddef.h>

#include "platform/FileSystem.h"

// The current full path of the running program's file, into buffer (size
// bytes, terminated): on Linux the name /proc/self/exe gives (links
// resolved, renames followed); on Windows the file's final path (long
// names, links resolved). The path is remembered for IsModuleImagePath.
// False when there is none or it does not fit.
bool GetModuleImagePath(char* buffer, size_t size);

// Whether path is the one GetModuleImagePath gave.
bool IsModuleImagePath(const char* path);

// Opens the running program's file for reading, so that what is read is
// what runs, whatever has happened to its name: on Linux through
// /proc/self/exe; on Windows the file at path, checked to be the file of
// the program's image. NO_FILE when it cannot be opened; *notImage then
// tells that a file was found at path that is not the running program's.
FileHandle OpenModuleImage(const char* path, bool* notImage);
