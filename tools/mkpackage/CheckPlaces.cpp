// SPDX-License-Identifier: Zlib
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Failure.h"
#include "HostFiles.h"
#include "OutputPaths.h"
#include "PackSteps.h"

namespace mkpackage {
// Settles what the source is and where the output goes before anything is packed. job.stub must be
// set already, as ChooseStub does, since it is entered among the inputs. Throws Failure for the
// first place that does not fit.
void CheckPlaces(PackJob& job)
{
    const Options& options = job.options;
    host::FileStatus info;
    if (!host::Status(options.source, info))
        throw Failure(options.source, std::string("cannot open the source: ") + std::strerror(errno));
    job.fromFolder = info.folder;
    if (!job.fromFolder && !info.regular)
        throw Failure(options.source, "the source is neither a folder nor a ZIP file");
    // Taken now, because the calls below fill info again.
    job.sourceSize = info.size;

    // Where the package goes, checked before the payload is read.
    // A missing folder is made once everything is checked (BuildArchive).
    job.outFolder = host::FolderOf(options.output);
    if (host::Status(job.outFolder, info) && !info.folder)
        throw Failure(options.output, job.outFolder + " is no folder");
    job.inputs.AddFile(job.stub);
    for (const std::string& input : {options.icon, options.manifest})
        if (!input.empty())
            job.inputs.AddFile(input);
    if (job.fromFolder)
        job.inputs.AddFolder(options.source);
    else
        job.inputs.AddFile(options.source);
    // Comes after the stub, icon, manifest and source are entered, as the output can be held only
    // against the inputs known by now; a folder's single files are added later, by CollectFolder.
    job.inputs.CheckOutput(options.output);
    job.replacing = host::LinkStatus(options.output, info);
    job.standing = FindStandingPackage(options.output);
    for (const std::string& removed : TempFolder::RemoveStale(job.outFolder, IsPackStem))
        std::fprintf(stderr, "mkpackage: removed %s, left by a run that was killed\n", pack::Printable(removed).c_str());
    // Leftovers of trial extractions are looked for in the folder given for them, else in the
    // system's temporary one.
    std::string trials = options.verifyDir.empty() ? TempFolder::SystemDirectory() : options.verifyDir;
    for (const std::string& removed : TempFolder::RemoveStale(trials, IsVerifyStem))
        std::fprintf(stderr, "mkpackage: removed %s, left by a run that was killed\n", pack::Printable(removed).c_str());
}

} // namespace mkpackage
