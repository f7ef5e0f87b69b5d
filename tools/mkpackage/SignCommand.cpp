// SPDX-License-Identifier: Zlib
#include "SignCommand.h"

#include <stdexcept>

#include "Failure.h"
#include "HostFiles.h"
#include "PackSteps.h"
#include "TextForms.h"
#include "Verify.h"

namespace mkpackage {
namespace {

// The command line with the files put in, quoted for the shell.
std::string CommandFor(const std::string& command, const std::string& in, const std::string& out)
{
    return pack::ReplaceAll(pack::ReplaceAll(command, "{in}", host::QuoteForShell(in)), "{out}",
                            host::QuoteForShell(out));
}

// The signed file reads as the package that was signed.
void CheckSigned(const PackJob& job, const std::string& signedFile)
{
    const Options& options = job.options;
    // Measured again because signing adds to the file, which may push it past the volume size it
    // was cut to.
    uint64_t size = RegularFileSize(signedFile, "the signed first volume");
    // Used only for the advice in the message below: the room given, or the default.
    uint64_t room = options.signatureRoom.value_or(kDefaultSignatureRoom);
    // A volume size of 0 sets no limit.
    if (options.volumeSize != 0 && size > options.volumeSize)
        throw Failure(options.output, "the signed first volume is " + pack::BytesText(size) + ", more than the volume "
                                      "size of " + std::to_string(options.volumeSize) + ": give a --signature-room "
                                      "larger than " + std::to_string(room));
    PackageReport after;
    try {
        after = VerifyPackage(signedFile, nullptr, options.verifyDir);
    } catch (const std::runtime_error& error) {
        throw Failure(options.output, std::string("the signed first volume no longer reads as the package: ") +
                                          error.what());
    }
    const pack::StubOptions& stubOptions = job.packageOptions.stubOptions;
    // Reading as a package is not enough, since the command could have left a different one. The
    // archive's size, the setup name, the volume prefix and the stub options must all match the
    // job, and the file must be signed.
    if (!after.isSigned || after.totalSize != RegularFileSize(job.archive, "the archive") ||
        after.setupName != job.packageOptions.setupName || after.volumePrefix != job.packageOptions.volumePrefix ||
        after.stubOptions.flags != stubOptions.flags || after.stubOptions.title != stubOptions.title)
        throw Failure(options.output, after.isSigned ? "the signed first volume holds another package"
                                                     : "the sign command left no certificate table in the first volume");
}

} // namespace

// Without {out} the command changes first itself. With {out} it writes a second file in the work
// folder, which is renamed over first when the command has ended with status 0. Either way
// CheckSigned then reads the result under the name first and throws if it does not match the job.
void SignFirstVolume(const PackJob& job, const std::string& first)
{
    const Options& options = job.options;
    bool inPlace = options.signCommand.find("{out}") == std::string::npos;
    // The signed- prefix is among TempFolder::OwnNames, so a file left by a killed run can be
    // cleared with its folder. The work folder must exist by now if {out} is used.
    std::string out = inPlace ? first : job.work->Path() + host::kSeparator + "signed-" +
                                            host::FsText(host::FsPath(first).filename());
    // Writes out what this program has buffered, so that it appears before the command's own
    // output.
    std::fflush(stdout);
    int status = host::RunCommand(CommandFor(options.signCommand, first, out));
    if (status != 0)
        throw Failure(options.output, "the sign command failed (" +
                                          (status < 0 ? std::string("it could not run, or a signal ended it")
                                                      : "exit status " + std::to_string(status)) +
                                          "); nothing was written");
    // The rename also catches a command that reports success but wrote nothing to {out}.
    if (!inPlace && !host::RenameReplacing(out, first))
        throw Failure(out, "the sign command wrote no signed file here");
    CheckSigned(job, first);
}

} // namespace mkpackage
