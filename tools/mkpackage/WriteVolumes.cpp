// SPDX-License-Identifier: Zlib
#include <cstdio>

#include "Failure.h"
#include "HostFiles.h"
#include "PackSteps.h"
#include "SignCommand.h"

namespace mkpackage {

void WriteVolumes(PackJob& job)
{
    const Options& options = job.options;
    pack::PackageOptions packageOptions = job.packageOptions;
    packageOptions.partFolder = job.work->Path();
    // Every file that the package replaces or removes.
    pack::PackagePlan plan =
        pack::PlanPackage(job.stubSize, RegularFileSize(job.archive, "the archive"), packageOptions);
    int count = int(plan.volumes.size());
    job.inputs.CheckOutput(options.output); // now against every file of the folder as well
    for (int number = 1; number <= count; ++number)
        job.inputs.CheckOutput(pack::VolumePath(options.output, options.volumePrefix, number));
    CheckVolumeNames(options.output, options.volumePrefix, count, job.standing, options.force);
    // The old package's volumes that the new one does not replace go.
    int firstOld = job.standing.prefix == options.volumePrefix ? count + 1 : 1;
    for (int number = firstOld; job.standing.found && number <= job.standing.volumes; ++number)
        job.inputs.CheckOutput(pack::VolumePath(options.output, job.standing.prefix, number));

    if (!options.signCommand.empty())
        packageOptions.finishFirstVolume = [&](const std::string& first) { SignFirstVolume(job, first); };
    ProgressStep writing{job.progress, "writing"};
    job.written = pack::WritePackage(job.stub, job.archive, options.output, packageOptions, OnWritten, &writing);
    job.progress.Done();
    job.removed = RemoveStandingVolumes(options.output, job.standing, firstOld);
}

} // namespace mkpackage
