// SPDX-License-Identifier: Zlib
/* A Windows program that starts another one as a test needs it, under
 * Wine, and ends with its exit code.
 *
 *   launcher [--env NAME=VALUE]... [--short] [--swap PATH WITH] -- PROGRAM [ARGUMENT]...
 *
 * --env sets a variable of the started program's environment (a value
 * holding %, &, ^ or ! arrives as it is, as no command interpreter reads
 * it). --short starts PROGRAM by its 8.3 short path. --swap starts the
 * program suspended, renames PATH to PATH.moved, copies WITH to PATH and
 * only then lets the program run: what a user who may write the folder can
 * do to a program that has just started. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static int Fail(const char* what)
{
    fprintf(stderr, "launcher: %s (error %lu)\n", what, (unsigned long)GetLastError());
    return 125;
}

int wmain(int argc, wchar_t** argv)
{
    const wchar_t* swapPath = NULL;
    const wchar_t* swapWith = NULL;
    int useShort = 0;
    int i = 1;
    for (; i < argc; ++i) {
        if (wcscmp(argv[i], L"--") == 0) {
            ++i;
            break;
        }
        if (wcscmp(argv[i], L"--env") == 0 && i + 1 < argc) {
            wchar_t* setting = argv[++i];
            wchar_t* equals = wcschr(setting, L'=');
            if (!equals)
                return Fail("--env needs NAME=VALUE");
            *equals = 0;
            if (!SetEnvironmentVariableW(setting, equals + 1))
                return Fail("cannot set a variable");
        } else if (wcscmp(argv[i], L"--short") == 0) {
            useShort = 1;
        } else if (wcscmp(argv[i], L"--swap") == 0 && i + 2 < argc) {
            swapPath = argv[++i];
            swapWith = argv[++i];
        } else {
            return Fail("unknown option");
        }
    }
    if (i >= argc)
        return Fail("no program given");

    wchar_t program[MAX_PATH];
    if (useShort) {
        if (!GetShortPathNameW(argv[i], program, MAX_PATH))
            return Fail("no short name");
    } else {
        wcsncpy(program, argv[i], MAX_PATH - 1);
        program[MAX_PATH - 1] = 0;
    }
    /* The command line: the program quoted, the arguments as given. */
    static wchar_t commandLine[32768];
    swprintf(commandLine, 32768, L"\"%ls\"", program);
    for (int k = i + 1; k < argc; ++k) {
        wcscat(commandLine, L" ");
        wcscat(commandLine, argv[k]);
    }

    STARTUPINFOW startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    DWORD flags = swapPath ? CREATE_SUSPENDED : 0;
    if (!CreateProcessW(program, commandLine, NULL, NULL, FALSE, flags, NULL, NULL, &startup, &process))
        return Fail("cannot start the program");
    if (swapPath) {
        wchar_t moved[MAX_PATH + 8];
        swprintf(moved, MAX_PATH + 8, L"%ls.moved", swapPath);
        if (!MoveFileW(swapPath, moved) || !CopyFileW(swapWith, swapPath, TRUE)) {
            TerminateProcess(process.hProcess, 125);
            return Fail("cannot swap the file");
        }
        ResumeThread(process.hThread);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 125;
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
}
