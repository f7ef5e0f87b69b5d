// What the stub does to its own process before anything else. Each target
// has its own implementation file (ProcessStartWindows.cpp,
// ProcessStartPosix.cpp), linked into the stub alone.
#pragma once

// Windows: no DLL is loaded from the program's own folder (a download
// folder) from here on, only from the system folder. POSIX: nothing to do.
void HardenProcess();
