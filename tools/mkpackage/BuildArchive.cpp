// SPDX-License-Identifier: Zlib
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Failure.h"
#include "HostFiles.h"
#include "PackSteps.h"

namespace mkpackage {
namespace {

// The changed stub, with the permission bits of the stub it copies.
void WriteChangedStub(PackJob& job)
{
    std::string changed = job.work->Path() + "/stub.exe";
    host::FileStatus stubInfo;
    uint32_t mode = host::Status(job.stub, stubInfo) ? stubInfo.mode : 0644u;
    std::FILE* file = std::fopen(changed.c_str(), "wb");
    bool ok = file && std::fwrite(job.rewrittenStub.data(), 1, job.rewrittenStub.size(), file) ==
                          job.rewrittenStub.size();
    if (file)
        ok = std::fclose(file) == 0 && ok;
    if (!ok)
        throw Failure(changed, std::string("cannot write the changed stub: ") + std::strerror(errno));
    std::error_code ignored;
    std::filesystem::permissions(changed, std::filesystem::perms(mode), ignored);
    job.stub = changed;
}

} // namespace

void BuildArchive(PackJob& job)
{
    const Options& options = job.options;
    job.archive = options.source;
    std::error_code error;
    std::filesystem::create_directories(host::FsPath(job.outFolder), error);
    if (error)
        throw Failure(job.outFolder, "cannot create the folder: " + error.message());
    // Beside the output, where the space is needed anyway, and on its file
    // system, so that the files written there are renamed into place.
    std::string name = host::FsText(host::FsPath(options.output).filename());
    job.work.reset(new TempFolder(job.outFolder, "." + name + ".mkpackage-"));
    if (!job.rewrittenStub.empty())
        WriteChangedStub(job);
    if (job.fromFolder) {
        job.archive = job.work->Path() + "/archive.zip";
        ArchiveSettings settings;
        settings.level = options.level;
        settings.time = ToDosDateTime(options.mtime ? *options.mtime : kDefaultEntryTime);
        settings.limit = pack::ArchiveLimit(job.stubSize, job.packageOptions);
        WriteFolderArchive(job.files, job.archive, settings, ProgressStep{job.progress, "packing"});
        job.progress.Done();
    }
}

} // namespace mkpackage
