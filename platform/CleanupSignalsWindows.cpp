// SPDX-License-Identifier: Zlib
#include "platform/CleanupSignals.h"

// Gives the interface empty bodies: cleanup is neither stored nor called.
void HookCleanupSignals(void (*)()) {}

CCleanupSignalBlock::CCleanupSignalBlock() {}

CCleanupSignalBlock::~CCleanupSignalBlock() {}
