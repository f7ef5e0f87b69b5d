// SPDX-License-Identifier: Zlib
// The signals that end the process, for the clean-up of its temporary
// files. On POSIX these are SIGINT, SIGQUIT, SIGTERM and SIGHUP; Windows
// delivers no such signal to the stub, and there both calls do nothing.
// Each target has its own implementation file (CleanupSignalsPosix.cpp,
// CleanupSignalsWindows.cpp).
#pragma once

// Makes cleanup run when one of the signals arrives, after which the
// process ends by that same signal. A signal that the process's parent
// set to be ignored stays ignored. Only the first call in a process
// installs anything; cleanup must use only calls that are safe in a
// signal handler.
void HookCleanupSignals(void (*cleanup)());

// Holds the signals back for the scope of the object, so that cleanup
// never sees a change half made; they arrive when the scope ends.
class CCleanupSignalBlock {
public:
    CCleanupSignalBlock();
    ~CCleanupSignalBlock();

    CCleanupSignalBlock(const CCleanupSignalBlock&) = delete;
    CCleanupSignalBlock& operator=(const CCleanupSignalBlock&) = delete;

    enum { SAVED_MASK_SIZE = 128 };

private:
    // The signal mask before the scope, as the POSIX layer keeps it.
    alignas(8) unsigned char m_saved[SAVED_MASK_SIZE];
};
