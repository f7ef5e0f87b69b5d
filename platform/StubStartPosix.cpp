// SPDX-License-Identifier: Zlib
// The POSIX start-up code: keeps the arguments (CommandLine.h), calls
// WinMain as the Windows runtime does and hands its result to exit(),
// which runs the atexit functions.
#include "platform/StubStart.h"

#include <signal.h>
#include <stdlib.h>

#include "platform/CommandLine.h"
#include "platform/Win32Api.h"

void HardenProcess()
{
    // Set before the setup program starts; it gets the default back
    // (ChildSignals).
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

int main(int argc, char** argv)
{
    RecordOwnArguments(argc, argv);
    exit(WinMain(nullptr, nullptr, nullptr, 0));
}
