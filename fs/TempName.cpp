// SPDX-License-Identifier: Zlib
#include "fs/TempName.h"

#include <string.h>

#include "fs/Path.h"
#include "fs/TempFileRegistry.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"

namespace {

// The temporary directory and working folder, with a trailing separator.
char s_nameBuffer[PATH_BUFFER_SIZE];
size_t s_endOfPrefix;   // zero until the working folder exists
bool s_prefixFailed;    // no working folder could be made: give no names
unsigned s_nextNumber;  // the service's next number; 0 is the bare dot

const char kDigits[] = "0123456789abcdefghijklmnopqrstuv";

// Writes value in base 32, most significant digit first.
char* WriteBase32(char* out, unsigned value)
{
    char digits[8];
    int count = 0;
    do {
        digits[count++] = kDigits[value % 32];
        value /= 32;
    } while (value);
    while (count)
        *out++ = digits[--count];
    return out;
}

bool MakeWorkingFolder()
{
    // A temporary directory that the buffer cannot hold gives no working
    // folder: the buffer would hold nothing or a cut path, and the folder
    // would land in the current directory or elsewhere.
    uint32_t tempPathLength = GetTempFolder(s_nameBuffer, sizeof(s_nameBuffer));
    if (tempPathLength == 0 || tempPathLength >= sizeof(s_nameBuffer))
        return false;
    s_nameBuffer[sizeof(s_nameBuffer) - 1] = 0;
    AddBackslash(s_nameBuffer, sizeof(s_nameBuffer));
    size_t tempLength = strlen(s_nameBuffer);
    char name[64];
    // Only a folder that this call made is taken: one that exists already,
    // whoever made it, is never entered.
    while (NextTempName(s_nameBuffer, "tmp", name, sizeof(name))) {
        size_t nameLength = strlen(name);
        if (tempLength + nameLength + 3 + 1 >= sizeof(s_nameBuffer))
            return false;
        memcpy(s_nameBuffer + tempLength, name, nameLength);
        memcpy(s_nameBuffer + tempLength + nameLength, "tmp", 4);
        if (FitsPathLimit(s_nameBuffer) && MakePrivateFolder(s_nameBuffer) == 0) {
            // One that cannot be recorded has been removed again.
            if (!RegisterTempDirectory(CStr(s_nameBuffer)))
                return false;
            AddBackslash(s_nameBuffer, sizeof(s_nameBuffer));
            s_endOfPrefix = strlen(s_nameBuffer);
            // The folder is new and ours alone: the names inside it start
            // again from the first, so the first one ends with the dot.
            s_nextNumber = 0;
            return true;
        }
        // Anything of that name, a dangling link included, is a clash: the
        // next name is tried. Otherwise the directory takes no folder.
        if (!NameExists(s_nameBuffer))
            return false;
        s_nameBuffer[tempLength] = 0;
    }
    return false;
}

} // namespace

bool NextTempName(const char* directory, const char* suffix, char* name, size_t size)
{
    char path[PATH_BUFFER_SIZE];
    size_t directoryLength = strlen(directory);
    while (s_nextNumber < 32767) {
        char candidate[32];
        char* out = candidate;
        *out++ = 's';
        out = WriteBase32(out, unsigned(GetCurrentProcessId()));
        *out++ = '.';
        if (s_nextNumber > 0)
            out = WriteBase32(out, s_nextNumber);
        *out = 0;
        ++s_nextNumber;
        size_t candidateLength = size_t(out - candidate);
        size_t suffixLength = strlen(suffix);
        if (candidateLength + 1 > size || directoryLength + candidateLength + suffixLength + 1 > sizeof(path))
            return false;
        memcpy(path, directory, directoryLength);
        memcpy(path + directoryLength, candidate, candidateLength);
        memcpy(path + directoryLength + candidateLength, suffix, suffixLength + 1);
        if (NameExists(path))
            continue;
        memcpy(name, candidate, candidateLength + 1);
        return true;
    }
    return false;
}

CStr MakeTempName()
{
    if (s_endOfPrefix == 0) {
        if (s_prefixFailed || !MakeWorkingFolder()) {
            s_prefixFailed = true;
            return CStr();
        }
    }
    char name[64];
    s_nameBuffer[s_endOfPrefix] = 0;
    // The names are tested for the archive's "zip" that the caller adds.
    if (!NextTempName(s_nameBuffer, "zip", name, sizeof(name)) ||
        s_endOfPrefix + strlen(name) + 3 + 1 > sizeof(s_nameBuffer))
        return CStr();
    memcpy(s_nameBuffer + s_endOfPrefix, name, strlen(name) + 1);
    return CStr(s_nameBuffer);
}
