#include "Interrupt.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <cstring>
#endif

namespace mkpackage {

#ifdef _WIN32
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

#else
namespace {

volatile std::sig_atomic_t s_signal = 0;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int number)
{
    if (s_signal != 0) {
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    s_signal = number;
}

} // namespace

void InstallInterruptHandlers()
{
    for (int number : kSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        // A signal that the parent set to be ignored stays ignored.
        if (sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            continue;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
}

void CheckInterrupt()
{
    if (s_signal != 0)
        throw Interrupted();
}

void RaiseInterrupt()
{
    int number = s_signal;
    if (number == 0)
        return;
    std::signal(number, SIG_DFL);
    std::raise(number);
}
#endif

} // namespace mkpackage
