// SPDX-License-Identifier: Zlib
// The target of one end-to-end test program, compiled into each program
// with its own SFX_E2E_PROGRAM_WINDOWS.
#include "StubCase.h"

namespace e2e {

std::vector<TargetKind> Targets()
{
    return {SFX_E2E_PROGRAM_WINDOWS ? TargetKind::Windows : TargetKind::Native};
}

} // namespace e2e
