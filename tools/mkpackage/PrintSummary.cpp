// SPDX-License-Identifier: Zlib
#include <cstdio>

#include "PackSteps.h"
#include "TextForms.h"

namespace mkpackage {
namespace {

// Every removal is said, with --quiet on stderr.
void PrintRemovals(const PackJob& job)
{
    const Options& options = job.options;
    // A quiet run's lines carry the program's name because they stand alone on stderr; otherwise
    // they are indented as part of the summary on stdout.
    for (const std::string& path : job.removed)
        std::fprintf(options.quiet ? stderr : stdout, "%sremoved %s, a volume of the package that %s replaced\n",
                     options.quiet ? "mkpackage: " : "  ", pack::Printable(path).c_str(),
                     pack::Printable(options.output).c_str());
}

} // namespace

void PrintSummary(const PackJob& job)
{
    const Options& options = job.options;
    // This note comes before the test for --quiet, so a quiet run prints it as well.
    if (job.otherMatches > 0)
        std::fprintf(stderr, "mkpackage: note: %zu other entr%s end%s with '%s'; the stub starts '%s'\n",
                     job.otherMatches, job.otherMatches == 1 ? "y" : "ies", job.otherMatches == 1 ? "s" : "",
                     pack::Printable(job.packageOptions.setupName).c_str(), pack::Printable(job.setupEntry).c_str());
    if (options.quiet) {
        PrintRemovals(job);
        return;
    }
    // The size is read from the file itself, so the archive must still exist here, and so must
    // each written volume below.
    uint64_t archiveSize = RegularFileSize(job.archive, "the archive");
    std::printf("%s: %zu entr%s (%s), archive %s, setup program %s\n", pack::Printable(options.output).c_str(),
                job.entries.size(), job.entries.size() == 1 ? "y" : "ies",
                pack::BytesText(job.contentSize).c_str(), pack::BytesText(archiveSize).c_str(),
                job.setupEntry.empty() ? "none" : ("'" + pack::Printable(job.setupEntry) + "'").c_str());
    // Only the path that equals the output can be called replaced, and only when something stood
    // there before; the other volumes are reported as wrote.
    for (const std::string& path : job.written)
        std::printf("  %s %s (%s)\n", path == options.output && job.replacing ? "replaced" : "wrote",
                    pack::Printable(path).c_str(),
                    pack::BytesText(RegularFileSize(path, "the volume")).c_str());
    PrintRemovals(job);
}

} // namespace mkpackage
