#include <cerrno>
#include <cstring>

#include "Failure.h"
#include "HostFiles.h"
#include "OutputPaths.h"
#include "PackSteps.h"

namespace mkpackage {

void CheckPlaces(PackJob& job)
{
    const Options& options = job.options;
    host::FileStatus info;
    if (!host::Status(options.source, info))
        throw Failure(options.source, std::string("cannot open the source: ") + std::strerror(errno));
    job.fromFolder = info.folder;
    if (!job.fromFolder && !info.regular)
        throw Failure(options.source, "the source is neither a folder nor a ZIP file");
    job.sourceSize = info.size;

    // Where the package goes, checked before the payload is read.
    job.outFolder = host::FolderOf(options.output);
    if (!host::Status(job.outFolder, info) || !info.folder)
        throw Failure(options.output, "the folder " + job.outFolder + " does not exist");
    job.inputs.AddFile(job.stub);
    for (const std::string& input : {options.icon, options.manifest})
        if (!input.empty())
            job.inputs.AddFile(input);
    if (job.fromFolder)
        job.inputs.AddFolder(options.source);
    else
        job.inputs.AddFile(options.source);
    job.inputs.CheckOutput(options.output);
    TempFolder::RemoveStale(job.outFolder, IsPackStem);
    TempFolder::RemoveStale(TempFolder::SystemDirectory(), IsVerifyStem);
    RemoveStaleParts(options.output, options.volumePrefix);
}

} // namespace mkpackage
