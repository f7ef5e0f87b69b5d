// SPDX-License-Identifier: Zlib
#include "platform/ChildSignals.h"

// Windows delivers no signals to the stub: nothing to pass on.

CChildSignals::CChildSignals() : m_active(false) {}

CChildSignals::~CChildSignals() {}

void CChildSignals::Watch(const CStartedProcess&) {}

void CChildSignals::Finish() {}

void EndBySignal(int) {}
