// SPDX-License-Identifier: Zlib
// Interrupt: turns SIGINT, SIGTERM and SIGHUP (on Windows: Ctrl-C,
// Ctrl-Break and the closed console) into an exception at the next check,
// so that an interrupted run unwinds and removes its temporary files like
// any other failure. A second signal ends the process at once.
#pragma once

#include <exception>

namespace mkpackage {

class Interrupted : public std::exception {
public:
    const char* what() const noexcept override { return "interrupted"; }
};

void InstallInterruptHandlers();

// Throws Interrupted once a signal has come.
void CheckInterrupt();

// Ends the process by the signal that interrupted it, with the default
// action, so that the parent sees how it ended; returns when none came.
void RaiseInterrupt();

} // namespace mkpackage
