// The POSIX start-up code: calls WinMain as the Windows runtime does and
// hands its result to exit(), which runs the atexit functions.
#include "platform/PosixWindows.h"

#include <stdlib.h>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    exit(WinMain(nullptr, nullptr, nullptr, 0));
}
