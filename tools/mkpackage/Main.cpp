// mkpackage: makes self-extracting setup packages from a folder or a ZIP
// file, and verifies them as the stub will read them.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ArchiveTest.h"
#include "EntryRules.h"
#include "EntryTime.h"
#include "FolderArchive.h"
#include "HostFiles.h"
#include "Interrupt.h"
#include "Options.h"
#include "OutputPaths.h"
#include "PackageWriter.h"
#include "PeImage.h"
#include "Progress.h"
#include "StubCheck.h"
#include "ResourceOptions.h"
#include "StubResources.h"
#include "TempFolder.h"
#include "Verify.h"
#include "ZipWriter.h"
#include "fs/TempFileRegistry.h"
#include "platform/DllSearch.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace mkpackage {
namespace {

std::string FolderOf(const std::string& path)
{
    std::string folder = host::FsText(host::FsPath(path).parent_path());
    return folder.empty() ? "." : folder;
}


std::runtime_error Failure(const std::string& path, const std::string& cause)
{
    return std::runtime_error(path + ": " + cause);
}

// The stub installed with this program for the target: the native one
// beside it or in lib/sfxstub (as the POSIX install does, off the PATH);
// the Windows one beside it (as the Windows build installs it) or in
// share/sfxstub (as the POSIX install does). The first that exists, else
// the first, for the message.
std::string DefaultStub(Target target, const char* argv0)
{
    std::string self = host::ProgramFile();
    if (self.empty()) {
        if (!std::strchr(argv0, '/') && !std::strchr(argv0, '\\'))
            throw std::runtime_error("cannot find the folder of mkpackage itself: give --stub");
        self = argv0;
    }
#ifdef _WIN32
    const std::string folder = FolderOf(self) + "\\";
    const std::string share = folder + "..\\share\\sfxstub\\";
    const std::string lib = folder + "..\\lib\\sfxstub\\";
#else
    const std::string folder = FolderOf(self) + "/";
    const std::string share = folder + "../share/sfxstub/";
    const std::string lib = folder + "../lib/sfxstub/";
#endif
    std::vector<std::string> places;
    if (target == Target::Native)
        places = {folder + "sfxstub", lib + "sfxstub"};
    else
        places = {folder + "sfxstub.exe", share + "sfxstub.exe"};
    for (const std::string& place : places) {
        host::FileStatus info;
        if (host::Status(place, info) && info.regular)
            return place;
    }
    return places[0];
}

uint64_t RegularFileSize(const std::string& path, const std::string& what)
{
    host::FileStatus info;
    if (!host::Status(path, info))
        throw Failure(path, "cannot open " + what + ": " + std::strerror(errno));
    if (!info.regular)
        throw Failure(path, what + " is not a file");
    return info.size;
}

std::string Bytes(uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Calls progress and stops an interrupted run on the way.
struct ProgressStep {
    Progress& progress;
    std::string what;
    void operator()(uint64_t done, uint64_t total) const
    {
        CheckInterrupt();
        progress.Update(what, done, total);
    }
};

void OnWritten(uint64_t written, uint64_t total, void* context)
{
    (*static_cast<ProgressStep*>(context))(written, total);
}

// Checks that the package can be cut as asked.
void Plan(const std::string& output, uint64_t stubSize, uint64_t archiveSize, const pack::PackageOptions& options)
{
    try {
        pack::PlanPackage(stubSize, archiveSize, options);
    } catch (const std::runtime_error& error) {
        throw Failure(output, error.what());
    }
}

struct Entry {
    std::string name;
    bool folder;
};

// Leftovers of runs that were killed on the way: their temporary folders
// beside the package and in the temporary directory, and the pieces of
// the package itself.
bool IsPackStem(const std::string& stem)
{
    return stem.size() > 12 && stem[0] == '.' && stem.compare(stem.size() - 11, 11, ".mkpackage-") == 0;
}
bool IsVerifyStem(const std::string& stem)
{
    return stem == "mkpackage-";
}

// Which entry of names the stub will start for --setup path (a path from
// the payload's root), or why none: the named file must exist, and the
// stub starts the first file whose path ends with path at a separator.
// Returns the index of the named entry and fills firstMatch with the
// index of the first entry that the stub's rule takes (maybe another).
size_t FindSetupEntry(const std::vector<Entry>& entries, const std::string& setupName, const std::string& path,
                      size_t& firstMatch, size_t& matches)
{
    size_t named = entries.size();
    firstMatch = entries.size();
    matches = 0;
    std::vector<std::string> candidates;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].folder)
            continue;
        if (MatchesSetupName(entries[i].name, path)) {
            ++matches;
            if (firstMatch == entries.size())
                firstMatch = i;
            if (IsEntryPath(entries[i].name, path) && named == entries.size())
                named = i;
            else if (candidates.size() < 3)
                candidates.push_back("'" + entries[i].name + "'");
        }
    }
    if (named == entries.size()) {
        std::string message = "the setup program '" + setupName +
                              "' matches no file of the payload: give its path from the payload's root";
        if (!candidates.empty()) {
            message += " (such as ";
            for (size_t i = 0; i < candidates.size(); ++i)
                message += (i ? ", " : "") + candidates[i];
            message += ")";
        }
        throw std::runtime_error(message);
    }
    return named;
}

std::string ReadWhole(const std::string& path, const std::string& what)
{
    RegularFileSize(path, what);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw Failure(path, "cannot open " + what + ": " + std::strerror(errno));
    std::string data;
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.append(buffer, count);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw Failure(path, "cannot read " + what);
    return data;
}

// The stub with the icon, version and manifest of the options, or empty
// when the options change none of them. Everything is checked here,
// before anything is written.
std::string RewriteStub(const Options& options, const std::string& stub)
{
    pack::ResourceChanges changes;
    if (!options.icon.empty()) {
        changes.icon = ReadWhole(options.icon, "the icon");
        CheckIcon(options.icon, changes.icon);
    }
    if (!options.manifest.empty()) {
        changes.manifest = ReadWhole(options.manifest, "the manifest");
        CheckManifest(options.manifest, changes.manifest);
    }
    changes.setFileVersion = options.setFileVersion;
    std::copy(options.fileVersion, options.fileVersion + 4, changes.fileVersion);
    changes.strings = options.versionStrings;
    if (changes.Empty())
        return std::string();
    std::string image = ReadWhole(stub, "the stub");
    if (!pack::LooksLikePe(image))
        throw Failure(stub, "--icon, --file-version, --version-info and --manifest need the Windows stub "
                            "(sfxstub.exe): this stub is no Windows program and has no resources");
    try {
        return pack::ApplyResourceChanges(image, changes);
    } catch (const pack::PeError& error) {
        throw Failure(stub, std::string("cannot change the stub's resources: ") + error.what());
    } catch (const std::runtime_error& error) {
        throw Failure(stub, std::string("cannot change the stub's resources: ") + error.what());
    }
}

// The resources of the package's first volume, for --list: the icon sizes
// and the version texts.
void ListResources(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return;
    std::string head(4096, '\0');
    head.resize(std::fread(&head[0], 1, head.size(), file));
    std::string image;
    try {
        if (!pack::LooksLikePe(head)) {
            std::fclose(file);
            return;
        }
        uint64_t extent = pack::PeImage::ImageExtent(head);
        image.resize(size_t(extent));
        std::fseek(file, 0, SEEK_SET);
        image.resize(std::fread(&image[0], 1, image.size(), file));
        std::fclose(file);
        file = nullptr;
        pack::ResourceSummary summary = pack::DescribeResources(image);
        if (!summary.icons.empty()) {
            std::string sizes;
            for (const pack::IconGroupEntry& icon : summary.icons)
                sizes += (sizes.empty() ? "" : ", ") + std::to_string(icon.width) + "x" + std::to_string(icon.height);
            std::printf("icon: %s\n", sizes.c_str());
        }
        if (summary.hasVersion) {
            std::printf("version: file %s, product %s\n", pack::VersionText(summary.version.fileVersion).c_str(),
                        pack::VersionText(summary.version.productVersion).c_str());
            for (const auto& [key, value] : summary.version.strings)
                std::printf("version: %s=%s\n", key.c_str(), value.c_str());
        }
        if (!summary.manifest.empty())
            std::printf("manifest: %zu bytes\n", summary.manifest.size());
    } catch (const std::exception& error) {
        if (file)
            std::fclose(file);
        std::printf("resources: unreadable (%s)\n", error.what());
    }
}

int Pack(const Options& options, const char* argv0)
{
    Progress progress(!options.quiet && Progress::IsTerminal());
    std::string stub = options.stub.empty() ? DefaultStub(options.target, argv0) : options.stub;
    uint64_t stubSize = RegularFileSize(stub, "the stub");
    if (options.verbose)
        std::printf("stub: %s (%s)\n", stub.c_str(), Bytes(stubSize).c_str());
    std::optional<StubTarget> target = FindStubMark(stub, stubSize);
    if (!target)
        throw Failure(stub, "is no stub: it carries no stub mark (give sfxstub, or sfxstub.exe for Windows)");
    bool windows = *target == StubTarget::Windows;
    // The package's copy of the stub with the options' icon, version and
    // manifest: its size is what the volumes count.
    std::string rewrittenStub = RewriteStub(options, stub);
    if (!rewrittenStub.empty())
        stubSize = rewrittenStub.size();

    std::string setupPath = SetupPathFromRoot(options.setupName);
    if (!options.setupName.empty() && setupPath.empty())
        throw Failure(options.setupName, "the setup program names no file");
    pack::PackageOptions packageOptions;
    packageOptions.setupName = setupPath;
    packageOptions.volumePrefix = options.volumePrefix;
    packageOptions.volumeSize = options.volumeSize;

    host::FileStatus info;
    if (!host::Status(options.source, info))
        throw Failure(options.source, std::string("cannot open the source: ") + std::strerror(errno));
    bool fromFolder = info.folder;
    if (!fromFolder && !info.regular)
        throw Failure(options.source, "the source is neither a folder nor a ZIP file");
    uint64_t sourceSize = info.size;

    // Where the package goes, checked before the payload is read.
    std::string outFolder = FolderOf(options.output);
    if (!host::Status(outFolder, info) || !info.folder)
        throw Failure(options.output, "the folder " + outFolder + " does not exist");
    InputFiles inputs;
    inputs.AddFile(stub);
    for (const std::string& input : {options.icon, options.manifest})
        if (!input.empty())
            inputs.AddFile(input);
    if (fromFolder)
        inputs.AddFolder(options.source);
    else
        inputs.AddFile(options.source);
    inputs.CheckOutput(options.output);
    TempFolder::RemoveStale(outFolder, IsPackStem);
    TempFolder::RemoveStale(TempFolder::SystemDirectory(), IsVerifyStem);
    RemoveStaleParts(options.output, options.volumePrefix);

    // What the package will hold, checked before anything is written.
    std::vector<SourceFile> files;
    std::vector<Entry> entries;
    uint64_t contentSize = 0;
    std::string setupEntry;
    if (fromFolder) {
        files = ScanFolder(options.source);
        if (files.size() > pack::kMaxEntries)
            throw Failure(options.source, "holds " + std::to_string(files.size()) +
                                              " files and empty folders; a package holds at most " +
                                              std::to_string(pack::kMaxEntries) +
                                              ", the most that a ZIP archive without extensions can");
        for (const SourceFile& file : files) {
            entries.push_back({file.name, file.folder});
            contentSize += file.size;
            inputs.AddFile(file.path);
        }
        Plan(options.output, stubSize, 0, packageOptions); // the volume size alone
    } else {
        Plan(options.output, stubSize, sourceSize, packageOptions);
        try {
            ArchiveContents contents =
                TestArchive(options.source, setupPath, ProgressStep{progress, "checking"}, windows);
            for (const ArchiveEntry& entry : contents.entries) {
                entries.push_back({entry.name, entry.folder});
                contentSize += entry.size;
            }
            setupEntry = contents.setupEntry;
        } catch (const StubRefusal& refusal) {
            throw Failure(options.source, std::string("the stub would refuse this archive:\n") + refusal.what());
        }
        progress.Done();
    }
    if (windows) {
        std::vector<std::string> names;
        for (const Entry& entry : entries)
            names.push_back(entry.name);
        if (auto collision = FindCaseCollision(names))
            throw Failure(options.source, "'" + collision->first + "' and '" + collision->second +
                                              "' are one name on Windows, which ignores case: one would replace "
                                              "the other");
    }

    size_t otherMatches = 0;
    if (!setupPath.empty()) {
        size_t firstMatch, matches;
        size_t named;
        try {
            named = FindSetupEntry(entries, options.setupName, setupPath, firstMatch, matches);
        } catch (const std::runtime_error& error) {
            throw Failure(options.source, error.what());
        }
        otherMatches = matches - 1;
        if (fromFolder && firstMatch < named) {
            // The stub starts the first file whose path ends with the
            // name: the named one goes before the others.
            std::rotate(files.begin() + long(firstMatch), files.begin() + long(named),
                        files.begin() + long(named) + 1);
            std::rotate(entries.begin() + long(firstMatch), entries.begin() + long(named),
                        entries.begin() + long(named) + 1);
            named = firstMatch;
        }
        // A ZIP file is kept as it is: its first match is what runs.
        if (!fromFolder && setupEntry != entries[named].name)
            throw Failure(options.source, "the setup program '" + entries[named].name +
                                              "' would not run: the stub starts the first entry whose path ends "
                                              "with '" + setupPath + "', and that is '" +
                                              (setupEntry.empty() ? entries[firstMatch].name : setupEntry) +
                                              "', earlier in the archive (repack the ZIP file, or pack its folder)");
        setupEntry = entries[named].name;
        if (windows && !IsWindowsProgramName(setupEntry))
            throw Failure(options.source, "the setup program '" + setupEntry +
                                              "' is no program that Windows starts directly: give an .exe, .com, "
                                              ".bat or .cmd file");
    }

    std::string archive = options.source;
    std::unique_ptr<TempFolder> work;
    if (fromFolder || !rewrittenStub.empty()) {
        // Beside the output, where the space is needed anyway.
        std::string name = host::FsText(host::FsPath(options.output).filename());
        work.reset(new TempFolder(outFolder, "." + name + ".mkpackage-"));
    }
    if (!rewrittenStub.empty()) {
        // The changed stub, with the permission bits of the stub it copies.
        std::string changed = work->Path() + "/stub.exe";
        host::FileStatus stubInfo;
        uint32_t mode = host::Status(stub, stubInfo) ? stubInfo.mode : 0644u;
        std::FILE* file = std::fopen(changed.c_str(), "wb");
        bool ok = file && std::fwrite(rewrittenStub.data(), 1, rewrittenStub.size(), file) == rewrittenStub.size();
        if (file)
            ok = std::fclose(file) == 0 && ok;
        if (!ok)
            throw Failure(changed, std::string("cannot write the changed stub: ") + std::strerror(errno));
        std::error_code ignored;
        std::filesystem::permissions(changed, std::filesystem::perms(mode), ignored);
        stub = changed;
    }
    if (fromFolder) {
        archive = work->Path() + "/archive.zip";
        ArchiveSettings settings;
        settings.level = options.level;
        settings.time = ToDosDateTime(options.mtime ? *options.mtime : kDefaultEntryTime);
        settings.limit = pack::ArchiveLimit(stubSize, packageOptions);
        WriteFolderArchive(files, archive, settings, ProgressStep{progress, "packing"});
        progress.Done();
    }

    // Every file that the package replaces or removes.
    pack::PackagePlan plan = pack::PlanPackage(stubSize, RegularFileSize(archive, "the archive"), packageOptions);
    inputs.CheckOutput(options.output); // now against every file of the folder as well
    for (int number = 1;; ++number) {
        std::string volume = pack::VolumePath(options.output, options.volumePrefix, number);
        // Behind the package's own volumes, the regular files that follow
        // on are removed as leftovers of a larger package.
        if (size_t(number) > plan.volumes.size() && (!host::Status(volume, info) || !info.regular))
            break;
        inputs.CheckOutput(volume);
    }

    ProgressStep writing{progress, "writing"};
    std::vector<std::string> written = pack::WritePackage(stub, archive, options.output, packageOptions, OnWritten,
                                                          &writing);
    progress.Done();
    std::vector<std::string> removed =
        pack::RemoveVolumesFrom(options.output, options.volumePrefix, int(written.size()));

    if (otherMatches > 0)
        std::fprintf(stderr, "mkpackage: note: %zu other entr%s end%s with '%s'; the stub starts '%s'\n",
                     otherMatches, otherMatches == 1 ? "y" : "ies", otherMatches == 1 ? "s" : "",
                     setupPath.c_str(), setupEntry.c_str());
    if (!options.quiet) {
        uint64_t archiveSize = RegularFileSize(archive, "the archive");
        std::printf("%s: %zu entries (%s), archive %s, setup program %s\n", options.output.c_str(), entries.size(),
                    Bytes(contentSize).c_str(), Bytes(archiveSize).c_str(),
                    setupEntry.empty() ? "none" : ("'" + setupEntry + "'").c_str());
        for (const std::string& path : written)
            std::printf("  wrote %s (%s)\n", path.c_str(), Bytes(RegularFileSize(path, "the volume")).c_str());
        for (const std::string& path : removed)
            std::printf("  removed %s, left over from a larger package\n", path.c_str());
    }
    return 0;
}

int VerifyCommand(const Options& options)
{
    Progress progress(!options.quiet && Progress::IsTerminal());
    TempFolder::RemoveStale(TempFolder::SystemDirectory(), IsVerifyStem);
    PackageReport report;
    try {
        report = VerifyPackage(options.output, ProgressStep{progress, "testing"});
    } catch (const StubRefusal& refusal) {
        throw Failure(options.output, std::string("the stub would refuse this package:\n") + refusal.what());
    }
    progress.Done();
    for (const std::string& note : report.notes)
        std::fprintf(stderr, "mkpackage: note: %s\n", note.c_str());
    if (options.list) {
        ListResources(options.output);
        for (const ArchiveEntry& entry : report.entries)
            std::printf("%s\t%llu\n", entry.name.c_str(), static_cast<unsigned long long>(entry.size));
        // The recorded digests in the form sha256sum -c reads.
        for (size_t i = 0; i < report.digests.size() && i < report.volumes.size(); ++i)
            std::printf("%s  %s\n", report.digests[i].c_str(), report.volumes[i].path.c_str());
    }
    if (!options.quiet)
        std::printf("%s: OK, %zu entries, archive %s in %zu volume%s, setup program %s, %s, %s\n",
                    options.output.c_str(), report.entries.size(), Bytes(report.totalSize).c_str(),
                    report.volumes.size() + 1, report.volumes.empty() ? "" : "s",
                    report.setupEntry.empty() ? "none" : ("'" + report.setupEntry + "'").c_str(),
                    report.hasDigests ? "volume digests SHA-256" : "no volume digests",
                    report.isSigned ? "signed" : "not signed");
    return 0;
}

} // namespace
} // namespace mkpackage

int main(int argc, char** argv)
{
    using namespace mkpackage;
    RestrictDllSearch();
    Options options;
    try {
        options = ParseOptions(argc, argv, std::getenv("SOURCE_DATE_EPOCH"));
    } catch (const UsageError& error) {
        std::fprintf(stderr, "mkpackage: %s\nTry 'mkpackage --help' for more information.\n", error.what());
        return 2;
    }
    if (options.mode == Mode::Help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.mode == Mode::Version) {
        std::printf("mkpackage %s\n", MKPACKAGE_VERSION);
        return 0;
    }

    // The stub's extractor registers what it writes; the registry's own
    // signal handlers, set up with it, give way to the ones of this tool,
    // which unwind and remove the temporary folders.
    DeleteRegisteredTempFiles();
    InstallInterruptHandlers();
    int status = 1;
    try {
        status = options.mode == Mode::Verify ? VerifyCommand(options) : Pack(options, argv[0]);
    } catch (const Interrupted&) {
        std::fprintf(stderr, "mkpackage: interrupted\n");
        RaiseInterrupt();
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "mkpackage: %s\n", error.what());
    }
    return status;
}
