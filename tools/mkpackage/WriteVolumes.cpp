#include "PackSteps.h"

namespace mkpackage {

void WriteVolumes(PackJob& job)
{
    const Options& options = job.options;
    // Every file that the package replaces or removes.
    pack::PackagePlan plan =
        pack::PlanPackage(job.stubSize, RegularFileSize(job.archive, "the archive"), job.packageOptions);
    job.inputs.CheckOutput(options.output); // now against every file of the folder as well
    for (int number = 1;; ++number) {
        std::string volume = pack::VolumePath(options.output, options.volumePrefix, number);
        // Behind the package's own volumes, the regular files that follow
        // on are removed as leftovers of a larger package.
        host::FileStatus info;
        if (size_t(number) > plan.volumes.size() && (!host::Status(volume, info) || !info.regular))
            break;
        job.inputs.CheckOutput(volume);
    }

    ProgressStep writing{job.progress, "writing"};
    job.written = pack::WritePackage(job.stub, job.archive, options.output, job.packageOptions, OnWritten, &writing);
    job.progress.Done();
    job.removed = pack::RemoveVolumesFrom(options.output, options.volumePrefix, int(job.written.size()));
}

} // namespace mkpackage
