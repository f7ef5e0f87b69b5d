// SPDX-License-Identifier: Zlib
#include "Interrupt.h"

#include <csignal>
#include <cstring>

namespace mkpackage {
namespace {

// The handler only notes the first signal in s_signal; CheckInterrupt later throws from ordinary
// code, so destructors run, and RaiseInterrupt, called after that unwinding, ends the process by
// the same signal.
volatile std::sig_atomic_t s_signal = 0;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int number)
{
    if (s_signal != 0) {
        std::signal(number, SIG_DFL);
        // The signal is blocked while its own handler runs, so it takes effect when the handler
        // returns.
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
        // The query above filled action with the old settings.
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

} // namespace mkpackage
