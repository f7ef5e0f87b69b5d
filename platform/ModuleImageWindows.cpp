// SPDX-License-Identifier: Zlib
#include "platform/ModuleImage.h"

#include <windows.h>

#include <string.h>

#include "platform/SystemCalls.h"
#include "platform/WideText.h"

namespace {

char s_modulePath[PATH_BUFFER_SIZE];

// The final path of an open file without the "\\?\" that Windows puts in
// front: "\\?\C:\x" is C:\x, "\\?\UNC\server\share" is \\server\share.
bool FinalPath(HANDLE file, char* buffer, size_t size)
{
    typedef DWORD(WINAPI * FinalPathFunction)(HANDLE, LPWSTR, DWORD, DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FinalPathFunction finalPath = kernel ? reinterpret_cast<FinalPathFunction>(reinterpret_cast<void*>(
                                               GetProcAddress(kernel, "GetFinalPathNameByHandleW")))
                                         : nullptr;
    wchar_t wide[MAX_PATH + 8];
    DWORD length = finalPath ? finalPath(file, wide, MAX_PATH + 8, 0 /* FILE_NAME_NORMALIZED | VOLUME_NAME_DOS */) : 0;
    if (length == 0 || length >= MAX_PATH + 8)
        return false;
    const wchar_t* path = wide;
    if (wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
        path += 6;
        wide[6] = L'\\';
    } else if (wcsncmp(path, L"\\\\?\\", 4) == 0) {
        path += 4;
    }
    return wcslen(path) < MAX_PATH && FromWide(path, -1, buffer, size);
}

// Whether the file open as file is the one the program's image was
// mapped from: a view of it and the image are views of the same file.
bool IsOwnImage(HANDLE file)
{
    typedef LONG(NTAPI * SameFunction)(PVOID, PVOID);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    SameFunction same = ntdll ? reinterpret_cast<SameFunction>(reinterpret_cast<void*>(
                                    GetProcAddress(ntdll, "NtAreMappedFilesTheSame")))
                              : nullptr;
    if (!same)
        return false;
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping)
        return false;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 1);
    bool isOwn = view && same(GetModuleHandleW(nullptr), view) == 0;
    if (view)
        UnmapViewOfFile(view);
    CloseHandle(mapping);
    return isOwn;
}

} // namespace

bool GetModuleImagePath(char* buffer, size_t size)
{
    if (size == 0)
        return false;
    buffer[0] = 0;
    wchar_t wide[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, wide, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    // The file's own final name: long names for a start through an 8.3
    // name, a link resolved; the volumes lie beside that name.
    char path[PATH_BUFFER_SIZE];
    HANDLE file = CreateFileW(wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    bool final = file != INVALID_HANDLE_VALUE && FinalPath(file, path, sizeof(path));
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!final) {
        wchar_t longName[MAX_PATH];
        DWORD longLength = GetLongPathNameW(wide, longName, MAX_PATH);
        const wchar_t* name = longLength > 0 && longLength < MAX_PATH ? longName : wide;
        if (!FromWide(name, -1, path, sizeof(path)))
            return false;
    }
    size_t pathLength = strlen(path);
    if (pathLength + 1 > size || pathLength + 1 > sizeof(s_modulePath))
        return false;
    memcpy(buffer, path, pathLength + 1);
    memcpy(s_modulePath, path, pathLength + 1);
    return true;
}

bool IsModuleImagePath(const char* path)
{
    return s_modulePath[0] != 0 && strcmp(path, s_modulePath) == 0;
}

FileHandle OpenModuleImage(const char* path, bool* notImage)
{
    *notImage = false;
    FileHandle file = GetSystemCalls().m_open(path, nullptr);
    if (file == NO_FILE)
        return NO_FILE;
    // Windows lets anyone who may write the folder rename a running
    // program and put another file at its name: that file is not read.
    if (!IsOwnImage(reinterpret_cast<HANDLE>(file))) {
        GetSystemCalls().m_close(file);
        *notImage = true;
        return NO_FILE;
    }
    return file;
}
