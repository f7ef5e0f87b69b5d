// SPDX-License-Identifier: Zlib
#include "platform/ChildSignals.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

// The signals passed on to the program's group, and what the process did
// with each before.
const int kPassedSignals[] = {SIGTERM, SIGHUP, SIGINT};
const int kPassedCount = sizeof(kPassedSignals) / sizeof(kPassedSignals[0]);
struct sigaction s_before[kPassedCount];
bool s_passing[kPassedCount];
struct sigaction s_beforeQuit;

volatile sig_atomic_t s_group;       // the program's process group; 0 until it runs
volatile sig_atomic_t s_pending;     // a signal that came before the group was known
volatile sig_atomic_t s_firstPassed; // the first signal passed on; 0 for none
volatile sig_atomic_t s_sigterms;    // the SIGTERMs that came

int s_terminal = -1;   // the terminal handed to the group, or -1
pid_t s_ownGroup;

int PassedIndex(int signalNumber)
{
    for (int i = 0; i < kPassedCount; ++i)
        if (kPassedSignals[i] == signalNumber)
            return i;
    return -1;
}

void PassOn(int signalNumber)
{
    if (signalNumber == SIGTERM && ++s_sigterms >= 2) {
        // A second SIGTERM: no more waiting. It is held back while this
        // handler runs and then meets what the process had before, as any
        // SIGTERM outside the wait does.
        sigaction(SIGTERM, &s_before[PassedIndex(SIGTERM)], nullptr);
        raise(SIGTERM);
        return;
    }
    if (s_firstPassed == 0)
        s_firstPassed = signalNumber;
    if (s_group > 0)
        kill(-pid_t(s_group), signalNumber);
    else
        s_pending = signalNumber;
}

// Whether any process of the group is left.
bool GroupAlive(pid_t group)
{
    return kill(-group, 0) == 0 || errno == EPERM;
}

// Gives the terminal to group (or back to the stub's own); the stub is in
// the background meanwhile, and SIGTTOU would stop it.
void HandTerminal(int terminal, pid_t group)
{
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    sigprocmask(SIG_BLOCK, &block, &saved);
    tcsetpgrp(terminal, group);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

} // namespace

CChildSignals::CChildSignals() : m_active(true)
{
    s_group = 0;
    s_pending = 0;
    s_firstPassed = 0;
    s_sigterms = 0;
    s_terminal = -1;
    struct sigaction ignore;
    memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGQUIT, &ignore, &s_beforeQuit);
    struct sigaction pass;
    memset(&pass, 0, sizeof(pass));
    pass.sa_handler = PassOn;
    sigfillset(&pass.sa_mask);
    for (int i = 0; i < kPassedCount; ++i) {
        // A signal that the process ignores stays ignored: the program
        // ignores it too, having inherited that.
        s_passing[i] = sigaction(kPassedSignals[i], nullptr, &s_before[i]) == 0 && s_before[i].sa_handler != SIG_IGN;
        if (s_passing[i])
            sigaction(kPassedSignals[i], &pass, nullptr);
    }
}

void CChildSignals::Watch(const CStartedProcess& process)
{
    pid_t group = pid_t(process.m_handle);
    // The program's group holds the terminal while it runs, when the stub
    // holds it now; a program that read it meanwhile was stopped, and goes
    // on.
    s_ownGroup = getpgrp();
    if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == s_ownGroup) {
        s_terminal = STDIN_FILENO;
        HandTerminal(s_terminal, group);
        kill(-group, SIGCONT);
    }
    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved);
    s_group = group;
    int pending = s_pending;
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (pending)
        kill(-group, pending);
}

void CChildSignals::Finish()
{
    if (!m_active)
        return;
    m_active = false;
    pid_t group = pid_t(s_group);
    if (group > 0) {
        // What the program left running in its group (a script's own
        // child) gets ten seconds to end before the stub cleans up.
        const struct timespec step = {0, 50 * 1000 * 1000};
        for (int waited = 0; waited < 200 && GroupAlive(group); ++waited) {
            struct timespec rest = step;
            while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
            }
        }
    }
    if (s_terminal >= 0)
        HandTerminal(s_terminal, s_ownGroup);
    for (int i = 0; i < kPassedCount; ++i)
        if (s_passing[i])
            sigaction(kPassedSignals[i], &s_before[i], nullptr);
    sigaction(SIGQUIT, &s_beforeQuit, nullptr);
    s_group = 0;
    // The program has ended: the signal that was passed on now ends the
    // stub too, through what it had set up (the clean-up).
    if (s_firstPassed != 0)
        raise(s_firstPassed);
}

CChildSignals::~CChildSignals()
{
    Finish();
}

void EndBySignal(int signalNumber)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
    // A signal whose default is not to end the process (none that ends a
    // program is so): the stub's own failure code.
    _exit(1);
}
