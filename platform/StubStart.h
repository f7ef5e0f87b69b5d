// SPDX-License-Identifier: Zlib
// The stub's own start-up on each target, linked into the stub alone
// (StubStartPosix.cpp, StubStartWindows.cpp): on POSIX the main() that
// calls WinMain as the Windows runtime does; on Windows the program's
// entry point and the runtime pieces that a one-thread program that
// throws only CError needs.
#pragma once

// What the stub does to its own process before anything else.
// Windows: no DLL is loaded from the program's own folder (a download
// folder) from here on, only from the system folder. POSIX: a closed
// output pipe (SIGPIPE) or a file-size limit (SIGXFSZ) makes a write fail
// as any other write failure does, rather than ending the process before
// it has cleaned up.
void HardenProcess();
