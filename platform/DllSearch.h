// SPDX-License-Identifier: Zlib
// The folders that the DLL loader searches. Each target has its own
// implementation file (DllSearchWindows.cpp, DllSearchPosix.cpp), shared
// by the stub and the packaging tool.
#pragma once

// Windows: no DLL is loaded from the program's own folder (a download
// folder) or the current one from here on, only from the system folder.
// POSIX: nothing to do; a program loads no library from its own folder.
void RestrictDllSearch();
