// SPDX-License-Identifier: Zlib
/* ResourceProbe: prints what Windows itself reads from a program's
 * resources, for the end-to-end tests under Wine:
 *
 *   fixed FILE PRODUCT          the fixed file and product versions
 *   string KEY=VALUE            each asked version string (040904B0)
 *   manifest SIZE               the size of manifest resource 1
 *   icons COUNT                 the images of icon group 1
 *
 * Usage: ResourceProbe PROGRAM KEY...; exit code 0, or 1 when the version
 * resource cannot be read. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    if (size == 0) {
        printf("no version %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    char* data = (char*)malloc(size);
    if (!data || !GetFileVersionInfoA(argv[1], 0, size, data))
        return 1;
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    if (VerQueryValueA(data, "\\", (void**)&fixed, &length) && fixed && length >= sizeof *fixed)
        printf("fixed %u.%u.%u.%u %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
               HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
               LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
               LOWORD(fixed->dwProductVersionLS));
    for (int i = 2; i < argc; ++i) {
        char query[256];
        char* value = NULL;
        snprintf(query, sizeof query, "\\StringFileInfo\\040904B0\\%s", argv[i]);
        if (VerQueryValueA(data, query, (void**)&value, &length) && value)
            printf("string %s=%s\n", argv[i], value);
    }
    free(data);

    HMODULE module = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        printf("cannot load %lu\n", (unsigned long)GetLastError());
        return 1;
    }
    HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    if (manifest)
        printf("manifest %lu\n", (unsigned long)SizeofResource(module, manifest));
    HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14));
    if (group) {
        const unsigned char* bytes = (const unsigned char*)LockResource(LoadResource(module, group));
        if (bytes)
            printf("icons %u\n", (unsigned)(bytes[4] | bytes[5] << 8));
    }
    FreeLibrary(module);
    fflush(stdout);
    return 0;
}
