// SPDX-License-Identifier: Zlib
#include "platform/CleanupSignals.h"

#include <signal.h>
#include <string.h>

#include "platform/ProgressWindow.h"

namespace {

// Ends the process on the signals listed here, after a stored cleanup, and lets a scope hold them
// back. The handler runs the cleanup, restores the default action and raises the signal again.
// Hooking and blocking share this list, so a signal added here gets both.
const int kCleanupSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

void (*s_cleanup)();

void CleanUpAndDie(int signalNumber)
{
    // The run ends here: its progress line goes, as at any other end.
    EraseProgressLine();
    if (s_cleanup)
        s_cleanup();
    signal(signalNumber, SIG_DFL);
    // The signal is still blocked while its handler runs, so this one takes effect when the
    // handler returns.
    raise(signalNumber);
}

sigset_t CleanupSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kCleanupSignals)
        sigaddset(&set, signalNumber);
    return set;
}

} // namespace

static_assert(sizeof(sigset_t) <= CCleanupSignalBlock::SAVED_MASK_SIZE, "the saved signal mask fits");

void HookCleanupSignals(void (*cleanup)())
{
    if (s_cleanup)
        return;
    // Stored before the first handler is installed, because the handler reads it.
    s_cleanup = cleanup;
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = CleanUpAndDie;
    sigfillset(&action.sa_mask);
    for (int signalNumber : kCleanupSignals) {
        struct sigaction previous;
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signalNumber, &action, nullptr);
    }
}

CCleanupSignalBlock::CCleanupSignalBlock()
{
    sigset_t blocked = CleanupSet();
    sigprocmask(SIG_BLOCK, &blocked, reinterpret_cast<sigset_t*>(m_saved));
}

CCleanupSignalBlock::~CCleanupSignalBlock()
{
    // Puts back the earlier mask instead of unblocking, so an inner scope leaves an outer one's
    // block in place.
    sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(m_saved), nullptr);
}
