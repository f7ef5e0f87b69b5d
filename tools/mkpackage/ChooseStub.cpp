// SPDX-License-Identifier: Zlib
#include <cstdio>

#include "Failure.h"
#include "PackSteps.h"
#include "StubCheck.h"
#include "TextForms.h"

namespace mkpackage {

void ChooseStub(PackJob& job, const char* argv0)
{
    const Options& options = job.options;
    job.stub = options.stub.empty() ? DefaultStub(options.target, argv0) : options.stub;
    job.stubSize = RegularFileSize(job.stub, "the stub");
    if (options.verbose)
        std::printf("stub: %s (%s)\n", pack::Printable(job.stub).c_str(), pack::BytesText(job.stubSize).c_str());
    std::optional<StubTarget> target = FindStubMark(job.stub, job.stubSize);
    if (!target)
        throw Failure(job.stub, "is no stub: it carries no stub mark (give sfxstub, or sfxstub.exe for Windows)");
    // The mark in the file decides this. options.target only picks the default stub above, so when
    // the options name a stub, its mark counts and not the target asked for.
    job.windows = *target == StubTarget::Windows;
    CheckIsBareStub(job.stub, job.stubSize);
    // The package's copy of the stub with the options' icon, version and
    // manifest: its size is what the volumes count.
    job.rewrittenStub = RewriteStub(options, job.stub);
    // An empty result means the stub is used as it is, and the size measured on disk stands.
    if (!job.rewrittenStub.empty())
        job.stubSize = job.rewrittenStub.size();

    // './bin/setup.exe' becomes 'bin/setup.exe', while './' becomes empty and is refused. Giving
    // no setup program is allowed: the name stays empty and CheckEntries skips its check.
    std::string setupPath = SetupPathFromRoot(options.setupName);
    if (!options.setupName.empty() && setupPath.empty())
        throw Failure(options.setupName, "the setup program names no file");
    job.packageOptions.setupName = setupPath;
    job.packageOptions.volumePrefix = options.volumePrefix;
    job.packageOptions.volumeSize = options.volumeSize;
    // A room given in the options wins, even 0; without one, only a sign command reserves the
    // default.
    job.packageOptions.firstVolumeRoom =
        options.signatureRoom.value_or(options.signCommand.empty() ? 0 : kDefaultSignatureRoom);
    job.packageOptions.stubOptions.flags = (options.progress ? pack::kOptionProgress : 0) |
                                           (options.passArguments ? pack::kOptionPassArguments : 0) |
                                           (options.exitCode ? pack::kOptionExitCode : 0) |
                                           (options.unattended ? pack::kOptionUnattended : 0);
    job.packageOptions.stubOptions.title = options.progressTitle;
}

} // namespace mkpackage
