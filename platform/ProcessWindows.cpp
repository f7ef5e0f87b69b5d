// SPDX-License-Identifier: Zlib
#include "platform/Process.h"

#include <windows.h>

#include <new>
#include <string.h>
#include <wchar.h>

#include "platform/CommandLine.h"
#include "platform/SystemCalls.h"
#include "platform/WideText.h"

namespace {

// Where the headers lack it: CreateProcess refuses a program whose
// manifest asks for administrator rights with this error.
const DWORD kElevationRequired = 740; // ERROR_ELEVATION_REQUIRED

bool EndsWithNoCase(const char* text, const char* tail)
{
    size_t length = strlen(text);
    size_t tailLength = strlen(tail);
    if (length < tailLength)
        return false;
    for (size_t i = 0; i < tailLength; ++i) {
        char c = text[length - tailLength + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != tail[i])
            return false;
    }
    return true;
}

bool IsBatchFile(const char* path)
{
    return EndsWithNoCase(path, ".bat") || EndsWithNoCase(path, ".cmd");
}

// A new wide command line: "<program>" and the arguments as they are, or
// for a batch file the command interpreter's own line that runs it by its
// name from the current directory, with each argument quoted for it:
// cmd.exe /d /e:on /v:off /s /c "".\<name>" <quoted arguments>". The
// interpreter reads that line for '%', so the folder's path never enters
// it and a name with '%' or '!' is not started at all. Null when no
// line can be made; *refused when an argument is the reason.
wchar_t* MakeCommandLine(const CStartRequest& request, bool batch, bool* refused)
{
    *refused = false;
    const char* shown = batch ? request.m_name : request.m_path;
    if (batch && strpbrk(shown, "%!"))
        return nullptr;
    const char* arguments = request.m_arguments ? request.m_arguments : "";
    char* quoted = nullptr;
    if (batch) {
        quoted = MakeBatchArguments(arguments, refused);
        if (!quoted)
            return nullptr;
        arguments = quoted;
    }
    size_t size = strlen(shown) + strlen(arguments) + 64;
    char* line = new (std::nothrow) char[size];
    wchar_t* wide = nullptr;
    if (line) {
        line[0] = 0;
        strcat(line, batch ? "cmd.exe /d /e:on /v:off /s /c \"\".\\" : "\"");
        strcat(line, shown);
        strcat(line, "\"");
        if (*arguments && !batch)
            strcat(line, " ");
        strcat(line, arguments);
        if (batch)
            strcat(line, "\"");
        wide = ToWideCopy(line);
    }
    delete[] line;
    delete[] quoted;
    return wide;
}

// The command interpreter in the system folder, never one found by name.
bool GetInterpreter(wchar_t* buffer, size_t count)
{
    UINT length = GetSystemDirectoryW(buffer, UINT(count));
    const wchar_t kName[] = L"\\cmd.exe";
    if (length == 0 || length + sizeof(kName) / sizeof(wchar_t) > count)
        return false;
    wcscpy(buffer + length, kName);
    return true;
}

StartResult Start(const CStartRequest& request, CStartedProcess* process)
{
    bool batch = IsBatchFile(request.m_path);
    wchar_t application[MAX_PATH];
    if (batch ? !GetInterpreter(application, MAX_PATH) : !ToWide(request.m_path, application, MAX_PATH))
        return START_FAILED;
    bool refused = false;
    wchar_t* commandLine = MakeCommandLine(request, batch, &refused);
    if (!commandLine)
        return refused ? START_BAD_ARGUMENT : START_FAILED;
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION information;
    memset(&information, 0, sizeof(information));
    BOOL created = CreateProcessW(application, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &information);
    DWORD error = created ? 0 : GetLastError();
    operator delete(commandLine);
    if (!created)
        return error == kElevationRequired ? START_NEEDS_ELEVATION : START_FAILED;
    CloseHandle(information.hThread);
    process->m_handle = reinterpret_cast<intptr_t>(information.hProcess);
    process->m_id = information.dwProcessId;
    return START_OK;
}

StartResult StartThroughPrompt(const CStartRequest& request, CStartedProcess* process)
{
    wchar_t file[MAX_PATH];
    if (!ToWide(request.m_path, file, MAX_PATH))
        return START_FAILED;
    wchar_t* parameters = request.m_arguments && *request.m_arguments ? ToWideCopy(request.m_arguments) : nullptr;
    if (request.m_arguments && *request.m_arguments && !parameters)
        return START_FAILED;
    SHELLEXECUTEINFOW execute;
    memset(&execute, 0, sizeof(execute));
    execute.cbSize = sizeof(execute);
    // The process comes back to be waited for; a refusal is the stub's to
    // report, not the shell's.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.lpVerb = L"runas";
    execute.lpFile = file;
    execute.lpParameters = parameters;
    execute.lpDirectory = nullptr; // the current directory
    execute.nShow = SW_SHOWNORMAL;
    BOOL started = ShellExecuteExW(&execute);
    operator delete(parameters);
    if (!started || !execute.hProcess)
        return START_FAILED;
    process->m_handle = reinterpret_cast<intptr_t>(execute.hProcess);
    process->m_id = GetProcessId(execute.hProcess);
    return START_OK;
}

} // namespace

StartResult RealStartProgram(const CStartRequest& request, bool elevated, CStartedProcess* process)
{
    return elevated ? StartThroughPrompt(request, process) : Start(request, process);
}

StartResult StartProgram(const CStartRequest& request, CStartedProcess* process)
{
    return GetSystemCalls().m_start(request, false, process);
}

StartResult StartElevated(const CStartRequest& request, CStartedProcess* process)
{
    return GetSystemCalls().m_start(request, true, process);
}

CProgramEnd WaitForProgram(CStartedProcess* process)
{
    CProgramEnd end = {false, -1, 0};
    HANDLE handle = reinterpret_cast<HANDLE>(process->m_handle);
    WaitForSingleObject(handle, INFINITE);
    DWORD code;
    if (GetExitCodeProcess(handle, &code)) {
        end.m_exited = true;
        end.m_exitCode = int(code);
    }
    CloseHandle(handle);
    process->m_handle = 0;
    return end;
}
