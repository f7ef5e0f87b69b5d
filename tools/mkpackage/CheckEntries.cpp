// SPDX-License-Identifier: Zlib
#include "Failure.h"
#include "HostFiles.h"
#include "PackSteps.h"

namespace mkpackage {
namespace {

// Names that Windows takes for one would replace each other there.
void CheckCase(const PackJob& job)
{
    std::vector<std::string> names;
    for (const PayloadEntry& entry : job.entries)
        names.push_back(entry.name);
    if (auto collision = FindCaseCollision(names))
        throw Failure(job.options.source, "'" + collision->first + "' and '" + collision->second +
                                              "' are one name on Windows, which ignores case: one would replace "
                                              "the other");
}

// The named setup program is the one the stub starts: from a folder it
// goes before the other entries that end with its name; a ZIP file is
// kept as it is, so its first match must be the one.
void CheckSetupEntry(PackJob& job)
{
    const Options& options = job.options;
    const std::string& setupPath = job.packageOptions.setupName;
    size_t firstMatch, matches;
    size_t named;
    try {
        named = FindSetupEntry(job.entries, options.setupName, setupPath, firstMatch, matches);
    } catch (const std::runtime_error& error) {
        throw Failure(options.source, error.what());
    }
    job.otherMatches = matches - 1;
    if (job.fromFolder && firstMatch < named) {
        MoveBefore(job.files, firstMatch, named);
        MoveBefore(job.entries, firstMatch, named);
        named = firstMatch;
    }
    if (!job.fromFolder && job.setupEntry != job.entries[named].name)
        throw Failure(options.source, "the setup program '" + job.entries[named].name +
                                          "' would not run: the stub starts the first entry whose path ends "
                                          "with '" + setupPath + "', and that is '" +
                                          (job.setupEntry.empty() ? job.entries[firstMatch].name : job.setupEntry) +
                                          "', earlier in the archive (repack the ZIP file, or pack its folder)");
    job.setupEntry = job.entries[named].name;
    if (job.windows && !IsWindowsProgramName(job.setupEntry))
        throw Failure(options.source, "the setup program '" + job.setupEntry +
                                          "' is no program that Windows starts directly: give an .exe, .com, "
                                          ".bat or .cmd file");
    // Windows keeps no execute bits: there, every file would be refused.
    uint32_t mode = job.fromFolder ? job.files[named].mode : job.zipSetupMode;
    if (!job.windows && !host::kWindows && !(mode & 0111))
        throw Failure(options.source, "the setup program '" + job.setupEntry +
                                          "' has no execute bit: the stub could not start it (chmod +x it, then "
                                          "pack again)");
}

} // namespace

void CheckEntries(PackJob& job)
{
    if (job.windows)
        CheckCase(job);
    if (!job.packageOptions.setupName.empty())
        CheckSetupEntry(job);
}

} // namespace mkpackage
