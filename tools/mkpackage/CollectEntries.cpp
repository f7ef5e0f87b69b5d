// SPDX-License-Identifier: Zlib
#include <algorithm>
#include <cstdio>

#include "Failure.h"
#include "PackSteps.h"
#include "TrialExtraction.h"

namespace mkpackage {
namespace {

// Checks that the package can be cut as asked.
void Plan(const PackJob& job, uint64_t archiveSize)
{
    try {
        pack::PlanPackage(job.stubSize, archiveSize, job.packageOptions);
    } catch (const std::runtime_error& error) {
        throw Failure(job.options.output, error.what());
    }
}

// A folder's files, scanned; only the volume size can be checked yet.
void CollectFolder(PackJob& job)
{
    const Options& options = job.options;
    job.files = ScanFolder(options.source, job.windows);
    for (const SourceFile& file : job.files) {
        job.entries.push_back({file.name, file.folder});
        job.contentSize += file.size;
        job.inputs.AddFile(file.path);
    }
    Plan(job, 0); // the volume size alone
}

// Whether the file ends as a ZIP archive does: an end of central directory
// record in its last 65,557 bytes.
bool LooksLikeZip(const std::string& path, uint64_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return true; // the reading reports it
    uint64_t tail = std::min<uint64_t>(size, 65557);
    std::string data(size_t(tail), '\0');
    bool read = std::fseek(file, long(size - tail), SEEK_SET) == 0 &&
                std::fread(&data[0], 1, data.size(), file) == data.size();
    std::fclose(file);
    return !read || data.rfind(std::string("PK\x05\x06", 4)) != std::string::npos;
}

// Names beyond ASCII without the UTF-8 flag are read in the code page of
// the machine that runs the package: said, with the first of them.
void WarnOfUnflaggedNames(const std::vector<ArchiveEntry>& entries)
{
    for (const ArchiveEntry& entry : entries) {
        if (!entry.unflaggedBeyondAscii)
            continue;
        std::fprintf(stderr,
                     "mkpackage: warning: entry '%s' has a name beyond ASCII without the UTF-8 flag: the stub reads "
                     "such names in the code page of the machine that runs the package, so on Windows they may come "
                     "out as other characters%s (re-pack the archive with UTF-8 names)\n",
                     pack::Printable(entry.name).c_str(),
                     entry.unicodePath ? "; the name in its Info-ZIP Unicode Path field is the one that counts" : "");
        return;
    }
}

// A ZIP file's entries, extracted once as the stub extracts them.
void CollectZip(PackJob& job)
{
    const Options& options = job.options;
    Plan(job, job.sourceSize);
    if (!LooksLikeZip(options.source, job.sourceSize))
        throw Failure(options.source, "the source is neither a folder nor a ZIP file");
    try {
        ArchiveContents contents = TryExtraction(options.source, job.packageOptions.setupName,
                                                 ProgressStep{job.progress, "checking"}, job.windows);
        for (const ArchiveEntry& entry : contents.entries) {
            job.entries.push_back({entry.name, entry.folder});
            job.contentSize += entry.size;
        }
        job.setupEntry = contents.setupEntry;
        job.zipSetupMode = contents.setupMode;
        WarnOfUnflaggedNames(contents.entries);
    } catch (const StubRefusal& refusal) {
        throw Failure(options.source, std::string("the stub would refuse this archive:\n") + refusal.what());
    } catch (const UnsupportedEntry& error) {
        throw Failure(options.source, error.what());
    }
    job.progress.Done();
}

} // namespace

void CollectEntries(PackJob& job)
{
    if (job.fromFolder)
        CollectFolder(job);
    else
        CollectZip(job);
}

} // namespace mkpackage
