#include "platform/FileSystem.h"

#include <sys/stat.h>

bool NameExists(const char* path)
{
    struct stat info;
    return lstat(path, &info) == 0;
}

int MakePrivateDirectory(const char* path)
{
    return mkdir(path, 0700) == 0 ? 0 : -1;
}

void SetPermissionBits(const char* path, unsigned mode)
{
    chmod(path, mode_t(mode & 07777));
}
