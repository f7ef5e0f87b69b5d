#include "app/ModulePath.h"

#include "platform/Platform.h"
#include "support/Error.h"

CStr GetModulePath()
{
    char buffer[MAX_PATH];
    buffer[0] = 0;
    DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    // The trailing line feed is part of the message as it has always been
    // shown; it is kept byte for byte.
    if (buffer[0] == 0 || length >= MAX_PATH)
        RaiseError("Can not get file name.\n");
    return CStr(buffer);
}
