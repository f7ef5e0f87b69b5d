// SPDX-License-Identifier: Zlib
#include "PackSteps.h"

namespace mkpackage {

// Passes one PackJob through the packing steps in order; a step that throws ends the run, so only
// 0 is returned.
int Pack(const Options& options, const char* argv0)
{
    PackJob job(options);
    ChooseStub(job, argv0);
    CheckPlaces(job);
    CollectEntries(job);
    CheckEntries(job);
    BuildArchive(job);
    WriteVolumes(job);
    PrintSummary(job);
    return 0;
}

} // namespace mkpackage
