/*
 * Folders come from a plain _mkdir, and permission bits are ignored.
 */
#include "platform/FileModes.h"

#include <direct.h>

int MakePrivateDirectory(const char* path)
{
    return _mkdir(path) == 0 ? 0 : -1;
}

void SetPermissionBits(const char*, unsigned) {}
