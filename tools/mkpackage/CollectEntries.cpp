#include "Failure.h"
#include "PackSteps.h"
#include "TrialExtraction.h"
#include "ZipWriter.h"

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
    job.files = ScanFolder(options.source);
    if (job.files.size() > pack::kMaxEntries)
        throw Failure(options.source, "holds " + std::to_string(job.files.size()) +
                                          " files and empty folders; a package holds at most " +
                                          std::to_string(pack::kMaxEntries) +
                                          ", the most that a ZIP archive without extensions can");
    for (const SourceFile& file : job.files) {
        job.entries.push_back({file.name, file.folder});
        job.contentSize += file.size;
        job.inputs.AddFile(file.path);
    }
    Plan(job, 0); // the volume size alone
}

// A ZIP file's entries, extracted once as the stub extracts them.
void CollectZip(PackJob& job)
{
    const Options& options = job.options;
    Plan(job, job.sourceSize);
    try {
        ArchiveContents contents = TryExtraction(options.source, job.packageOptions.setupName,
                                                 ProgressStep{job.progress, "checking"}, job.windows);
        for (const ArchiveEntry& entry : contents.entries) {
            job.entries.push_back({entry.name, entry.folder});
            job.contentSize += entry.size;
        }
        job.setupEntry = contents.setupEntry;
        job.zipSetupMode = contents.setupMode;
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
