// SPDX-License-Identifier: Zlib
// The Windows types and runtime calls that the stub's own code uses,
// provided on POSIX. The file, folder, process and box calls have
// facilities of their own (FileSystem.h, Process.h, MessageBox.h,
// ModuleImage.h); what is left here are the plain names.
//
// Each call does what the stub expects of it, not everything its Windows
// namesake does: see the comment on each. Only the types, constants and
// fields that the stub touches exist here.
#pragma once

#include <stdint.h>
#include <sys/types.h>

typedef int BOOL;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* HINSTANCE;

#define WINAPI
#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u

// TMPDIR, else /tmp, as a full path with one trailing separator; the
// length stored, or the length needed (and nothing stored) when it does
// not fit.
DWORD GetTempPathA(DWORD size, LPSTR buffer);

int lstrlenA(LPCSTR text);
LPSTR lstrcatA(LPSTR text, LPCSTR added);
DWORD GetCurrentProcessId();
int _strcmpi(const char* a, const char* b);

// The stub's entry point, called by the layer's main().
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
