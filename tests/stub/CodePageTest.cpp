// SPDX-License-Identifier: Zlib
// A program built with the stub's own manifest: its process runs with
// UTF-8 as the ANSI code page, so the ANSI file calls make and find files
// by their UTF-8 names.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "platform/CodePage.h"

TEST(StubManifest, ProcessCodePageIsUtf8)
{
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}

TEST(StubManifest, AnsiCallsTakeUtf8Names)
{
    char folder[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof folder, folder), 0u);
    char path[MAX_PATH * 2];
    strcpy(path, folder);
    strcat(path, "gr\xC3\xB6\xC3\x9F" "e-\xE6\x97\xA5\xF0\x9F\x98\x80.txt"); // "größe-日😀.txt"
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    wchar_t widePath[MAX_PATH * 2];
    ASSERT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath, MAX_PATH * 2), 0);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(widePath, &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    EXPECT_STREQ(found.cFileName, L"gr\u00F6\u00DFe-\u65E5\U0001F600.txt");
    EXPECT_TRUE(DeleteFileA(path));
}

TEST(StubManifest, SystemCodePageIsStillKnown)
{
    // Names without the UTF-8 mark are read in this code page: the
    // system's, which the manifest no longer makes the process's own.
    UINT system = GetSystemCodePage();
    EXPECT_NE(system, static_cast<UINT>(CP_UTF8));
    CPINFO info;
    EXPECT_TRUE(GetCPInfo(system, &info)) << system;
    printf("system ANSI code page: %u\n", system);
}
