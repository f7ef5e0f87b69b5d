// SPDX-License-Identifier: Zlib
#include "platform/DllSearch.h"

#include <windows.h>

void RestrictDllSearch()
{
    // SetDefaultDllDirectories exists from Windows 8 (and 7 with KB2533623)
    // on; where it does not, the current folder at least leaves the search.
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    SetDefaultDllDirectoriesFunction setDefault = kernel
        ? reinterpret_cast<SetDefaultDllDirectoriesFunction>(
              reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
        : nullptr;
    const DWORD kSearchSystem32 = 0x00000800; // LOAD_LIBRARY_SEARCH_SYSTEM32
    if (!setDefault || !setDefault(kSearchSystem32))
        SetDllDirectoryA("");
}
