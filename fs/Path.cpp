// SPDX-License-Identifier: Zlib
#include "fs/Path.h"

#include <string.h>

#include "fs/TempFileRegistry.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"

// Tests paths, adjusts their separators and creates chains of directories. Both existence tests
// rest on one attribute query, so a path whose attributes cannot be had is neither file nor
// directory. MakeDirectories goes from left to right and registers each parent before its
// children, which lets a removal in reverse order empty the parents first.
int FileExists(const char* path)
{
    uint32_t attributes = GetPathAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int DirectoryExists(const char* path)
{
    uint32_t attributes = GetPathAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void AddBackslash(char* buffer, size_t size)
{
    size_t length = size_t(lstrlenA(buffer));
    // The 2 covers the separator and the terminator: a buffer of 10 takes a text of up to 8.
    if (length == 0 || buffer[length - 1] == PATH_SEPARATOR || length + 2 > size)
        return;
    lstrcatA(buffer, PATH_SEPARATOR_TEXT);
}

void AddBackslash(CStr& path)
{
    uint32_t length = path.Length();
    // An empty path does get a separator here, unlike in the buffer form.
    if (length > 0 && path.m_text[length - 1] == PATH_SEPARATOR)
        return;
    path.Append(PATH_SEPARATOR_TEXT);
}

void MakeNativeSeparators(CStr& path)
{
    const char foreign = PATH_SEPARATOR == '/' ? '\\' : '/';
    for (char* c = path.m_text; *c; ++c)
        if (*c == foreign)
            *c = PATH_SEPARATOR;
}

// Makes one directory and registers it, so that it is removed at exit once
// the files in it are gone.
static int MakeDirectory(const char* path)
{
    if (MakeFolder(path) != 0)
        return -1;
    // One that cannot be recorded has been removed again.
    return RegisterTempDirectory(CStr(path)) ? 0 : -1;
}

int32_t MakeDirectories(const char* path)
{
    char prefix[PATH_BUFFER_SIZE];
    size_t length = strlen(path);
    if (length >= sizeof(prefix) || !FitsPathLimit(path))
        return -1;
    for (size_t i = 0; i < length; ++i) {
        if (path[i] != PATH_SEPARATOR)
            continue;
        if (i == 0 && PATH_SEPARATOR == '/')
            continue; // the root
        memcpy(prefix, path, i);
        prefix[i] = 0;
        if (DirectoryExists(prefix))
            continue;
        // Directories made before a failure stay, already registered for removal.
        if (MakeDirectory(prefix) != 0)
            return -1;
    }
    // For a path such as a/b/ the loop has already made a/b, so the result is 1 even when that
    // folder is new.
    if (DirectoryExists(path))
        return 1;
    return MakeDirectory(path);
}

CStr GetDirectoryPart(const char* path)
{
    CStr part(path);
    int32_t separator = part.ReverseFind(PATH_SEPARATOR);
    // For dir/a.txt the separator is at 3 and the cut at 4 leaves dir/; an index of -1 cuts at 0.
    part.m_text[separator + 1] = 0;
    return part;
}
