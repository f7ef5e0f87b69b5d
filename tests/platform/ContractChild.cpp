// SPDX-License-Identifier: Zlib
// The program that the contract test starts: writes child-ran.txt into its
// current directory, holding that directory and its argument count, and
// ends with exit code 7. With CONTRACT_CHILD_SLEEP set in its environment
// it first waits a second.
#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#define getcwd _getcwd
#else
#include <unistd.h>
#endif

int main(int argc, char**)
{
    if (getenv("CONTRACT_CHILD_SLEEP")) {
#ifdef _WIN32
        Sleep(1000);
#else
        sleep(1);
#endif
    }
    char cwd[4096];
    if (!getcwd(cwd, sizeof(cwd)))
        return 2;
    FILE* out = fopen("child-ran.txt", "wb");
    if (!out)
        return 2;
    fprintf(out, "%s\n%d\n", cwd, argc);
    return fclose(out) == 0 ? 7 : 2;
}
