// SPDX-License-Identifier: Zlib
// PackSteps: packing, as the steps that Pack takes one after the other.
// Each step reads what the ones before it put into the PackJob, checks
// what it can before anything is written, and throws std::runtime_error
// (a Failure naming the file) for what stops the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EntryRules.h"
#include "FolderArchive.h"
#include "InputFiles.h"
#include "OutputPaths.h"
#include "Options.h"
#include "PackageWriter.h"
#include "Progress.h"
#include "TempFolder.h"

namespace mkpackage {

struct PackJob {
    explicit PackJob(const Options& given) : options(given), progress(!given.quiet && Progress::IsTerminal()) {}

    const Options& options;
    Progress progress;

    // ChooseStub: the stub file, the size the volumes count, its target
    // and its copy with the options' resources (empty: none).
    std::string stub;
    uint64_t stubSize = 0;
    bool windows = false;
    std::string rewrittenStub;
    pack::PackageOptions packageOptions; // the setup path from the payload's root, the volumes

    // CheckPlaces: the source's kind and where the package goes.
    bool fromFolder = false;
    uint64_t sourceSize = 0;
    std::string outFolder;
    InputFiles inputs;
    bool replacing = false;            // something stands at the output
    StandingPackage standing;          // the package there, whose volumes may go

    // CollectEntries: what the package will hold.
    std::vector<SourceFile> files;     // from a folder
    std::vector<PayloadEntry> entries;
    uint64_t contentSize = 0;
    std::string setupEntry;            // the entry the stub starts, or empty
    uint32_t zipSetupMode = 0;         // from a ZIP file: its permission bits as extracted

    // CheckEntries: entries besides the setup program that the stub's rule takes.
    size_t otherMatches = 0;

    // BuildArchive: the archive to cut into volumes, and the folder of
    // the intermediate files.
    std::string archive;
    std::unique_ptr<TempFolder> work;

    // WriteVolumes: the files written, and the old package's volumes
    // that the new one does not use, removed.
    std::vector<std::string> written;
    std::vector<std::string> removed;
};

// Packs options.source into options.output; argv0 finds the installed
// stub when the system does not name this program's file. Returns the exit
// status.
int Pack(const Options& options, const char* argv0);

// The steps, in their order.
void ChooseStub(PackJob& job, const char* argv0);
void CheckPlaces(PackJob& job);
void CollectEntries(PackJob& job);
void CheckEntries(PackJob& job);
void BuildArchive(PackJob& job);
void WriteVolumes(PackJob& job);
void PrintSummary(const PackJob& job);

} // namespace mkpackage
