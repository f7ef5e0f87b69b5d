// SPDX-License-Identifier: Zlib
#include "app/ModulePath.h"

#include "platform/FileSystem.h"
#include "platform/ModuleImage.h"
#include "support/Error.h"

CStr GetModulePath()
{
    char buffer[PATH_BUFFER_SIZE];
    // The trailing line feed is part of the message as it has always been
    // shown; it is kept byte for byte.
    if (!GetModuleImagePath(buffer, sizeof(buffer)) || buffer[0] == 0)
        RaiseError("Can not get file name.\n");
    return CStr(buffer);
}
