// SPDX-License-Identifier: Zlib
// The platform the stub is written against: the Windows kernel, user
// interface and C runtime calls. On Windows these are the system's own
// headers; on POSIX they come from our own small layer (Win32Api.h).
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <direct.h>
#include <io.h>
#else
#include "platform/Win32Api.h"
#endif

// The one path separator of the target, used by every path operation, and
// the target's name as the stub's mark ends with it (package/StubMark.h).
#ifdef _WIN32
#define PATH_SEPARATOR '\\'
#define PATH_SEPARATOR_TEXT "\\"
#define PLATFORM_NAME "windows"
#else
#define PATH_SEPARATOR '/'
#define PATH_SEPARATOR_TEXT "/"
#define PLATFORM_NAME "posix"
#endif
