#include "platform/FileSystem.h"

#include <direct.h>
#include <windows.h>

bool NameExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

int MakePrivateDirectory(const char* path)
{
    return _mkdir(path) == 0 ? 0 : -1;
}

void SetPermissionBits(const char*, unsigned) {}
