// SPDX-License-Identifier: Zlib
#include "package/SetupName.h"

#include <string.h>

namespace {

// Compares the end of a path with a setup name byte by byte, once Folded has brought ASCII case
// and both separators to one form.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char Folded(char c)
{
    if (c >= 'A' && c <= 'Z')
        return char(c - 'A' + 'a');
    return c == '\\' ? '/' : c;
}

} // namespace

bool EndsWithSetupName(const char* path, const char* setupName)
{
    size_t length = strlen(path);
    size_t nameLength = strlen(setupName);
    // The path must be longer than the name, or the index of the separator before it would wrap
    // below zero.
    if (nameLength == 0 || length <= nameLength || !IsSeparator(path[length - nameLength - 1]))
        return false;
    const char* tail = path + length - nameLength;
    for (size_t i = 0; i < nameLength; ++i)
        if (Folded(tail[i]) != Folded(setupName[i]))
            return false;
    return true;
}
