#include "package/RunAndWait.h"

#include <string.h>

#include "platform/Platform.h"
#include "support/Error.h"

void RunAndWait(const char* path)
{
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    memset(&process, 0, sizeof(process));

    // The command line is the quoted path alone: without it Windows hands
    // the program its unquoted path, which a space splits into arguments.
    CStr commandLine = CStr("\"").Concat(path).Concat("\"");
    BOOL created = CreateProcessA(path, commandLine.m_text, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &process);
    if (!created)
        RaiseError(CStr("Can not execute ").Concat(path).m_text);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
