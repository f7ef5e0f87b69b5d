#include "app/ModulePath.h"

#include "platform/Platform.h"
#include "support/Error.h"

CStr GetModulePath()
{
    char buffer[MAX_PATH];
    buffer[0] = 0;
    DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    CError noName("Can not get file name.\n");
    if (buffer[0] == 0 || length >= MAX_PATH)
        throw noName;
    return CStr(buffer);
}
