// SPDX-License-Identifier: Zlib
#include "Interrupt.h"

#include <windows.h>

namespace mkpackage {
namespace {

// The console control event that came first, or -1. Windows calls the
// handler on a thread of its own.
volatile LONG s_event = -1;
HANDLE s_unwound = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD type)
{
    if (InterlockedCompareExchange(&s_event, LONG(type), -1) != -1)
        return FALSE; // a second event: the default action ends the process
    // After a closed console, a logoff or a shutdown, Windows ends the
    // process once the handler returns: it waits for the run to unwind
    // (Windows allows a few seconds at most).
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(s_unwound, 4000);
    return TRUE;
}

} // namespace

void InstallInterruptHandlers()
{
    s_unwound = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void CheckInterrupt()
{
    if (s_event != -1)
        throw Interrupted();
}

void RaiseInterrupt()
{
    if (s_event == -1)
        return;
    if (s_unwound)
        SetEvent(s_unwound);
    // What a process that Ctrl-C ended returns.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

} // namespace mkpackage
