// SPDX-License-Identifier: Zlib
// What the stub does with signals while the setup program runs (POSIX;
// Windows delivers no such signals, and there the object does nothing).
// Each target has its own implementation file (ChildSignalsPosix.cpp,
// ChildSignalsWindows.cpp).
//
// The setup program runs in a process group of its own (Process.h). For
// the life of this object:
// - SIGTERM, SIGHUP and SIGINT that reach the stub are passed on to that
//   whole group, and the stub waits on; SIGQUIT is ignored, as system()
//   does. A second SIGTERM ends the wait at once.
// - When the stub has the terminal in the foreground, the group gets it,
//   so that an interactive setup program still reads it; it comes back
//   when the object ends.
// When it ends (Finish), the stub waits up to ten seconds for what else
// runs in that group (a script's own child), gives the signals back what
// the process had set up for them, and then the first signal that was
// passed on meets that (the stub: its clean-up, then its end by that
// signal). Signals that the process ignores stay ignored.
#pragma once

#include "platform/Process.h"

class CChildSignals {
public:
    // Starts passing signals on; made before the program starts, so that
    // none is missed, and told the program with Watch once it has started.
    CChildSignals();
    ~CChildSignals();

    CChildSignals(const CChildSignals&) = delete;
    CChildSignals& operator=(const CChildSignals&) = delete;

    void Watch(const CStartedProcess& process);

    // Waits for the rest of the group and ends the relay, as described
    // above; the destructor does it if it has not been done.
    void Finish();

private:
    bool m_active;
};

// Ends the process by signalNumber, as the signal would end a program that
// set up nothing for it (its default action); for a stub whose setup
// program ended so, once the run has cleaned up. Windows: no program ends
// by a signal, and nothing happens.
void EndBySignal(int signalNumber);
