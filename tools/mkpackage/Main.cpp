// mkpackage: makes self-extracting setup packages from a folder or a ZIP
// file, and verifies them as the stub will read them.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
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
#include "PackageWriter.h"
#include "Progress.h"
#include "TempFolder.h"
#include "Verify.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace mkpackage {
namespace {

std::string FolderOf(const std::string& path)
{
    std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

#ifdef _WIN32
// A program started from a download folder must load no DLL from there:
// only the system folder is searched from here on.
void RestrictDllSearch()
{
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFunction)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    SetDefaultDllDirectoriesFunction setDefault = kernel
        ? reinterpret_cast<SetDefaultDllDirectoriesFunction>(
              reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
        : nullptr;
    const DWORD kSearchSystem32 = 0x00000800; // LOAD_LIBRARY_SEARCH_SYSTEM32
    if (!setDefault || !setDefault(kSearchSystem32))
        SetDllDirectoryA("");
}
#endif

std::runtime_error Failure(const std::string& path, const std::string& cause)
{
    return std::runtime_error(path + ": " + cause);
}

// The stub installed with this program for the target: the native one
// beside it; the Windows one beside it (as the Windows build installs it)
// or in share/sfxstub (as the POSIX install does). The first that exists,
// else the first, for the message.
std::string DefaultStub(Target target, const char* argv0)
{
    std::string self = host::ProgramFile();
    if (self.empty()) {
        if (!std::strchr(argv0, '/') && !std::strchr(argv0, '\\'))
            throw std::runtime_error("cannot find the folder of mkpackage itself: give --stub");
        self = argv0;
    }
    std::string folder = FolderOf(self);
    std::vector<std::string> places;
    if (target == Target::Native)
        places = {folder + "/sfxstub"};
    else
        places = {folder + "/sfxstub.exe", folder + "/../share/sfxstub/sfxstub.exe"};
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

int Pack(const Options& options, const char* argv0)
{
    Progress progress(!options.quiet && Progress::IsTerminal());
    std::string stub = options.stub.empty() ? DefaultStub(options.target, argv0) : options.stub;
    uint64_t stubSize = RegularFileSize(stub, "the stub");
    if (options.verbose)
        std::printf("stub: %s (%s)\n", stub.c_str(), Bytes(stubSize).c_str());

    pack::PackageOptions packageOptions;
    packageOptions.setupName = options.setupName;
    packageOptions.volumePrefix = options.volumePrefix;
    packageOptions.volumeSize = options.volumeSize;

    host::FileStatus info;
    if (!host::Status(options.source, info))
        throw Failure(options.source, std::string("cannot open the source: ") + std::strerror(errno));
    bool fromFolder = info.folder;
    if (!fromFolder && !info.regular)
        throw Failure(options.source, "the source is neither a folder nor a ZIP file");

    // What the package will hold, checked before anything is written.
    std::vector<SourceFile> files;
    std::vector<Entry> entries;
    uint64_t contentSize = 0;
    if (fromFolder) {
        files = ScanFolder(options.source);
        for (const SourceFile& file : files) {
            entries.push_back({file.name, file.folder});
            contentSize += file.size;
        }
        Plan(options.output, stubSize, 0, packageOptions); // the volume size alone
    } else {
        Plan(options.output, stubSize, info.size, packageOptions);
        try {
            for (const ArchiveEntry& entry : TestArchive(options.source, ProgressStep{progress, "checking"})) {
                entries.push_back({entry.name, entry.folder});
                contentSize += entry.size;
            }
        } catch (const StubRefusal& refusal) {
            throw Failure(options.source, std::string("the stub would refuse this archive:\n") + refusal.what());
        }
        progress.Done();
    }
    std::string setupEntry;
    for (const Entry& entry : entries)
        if (MatchesSetupName(entry.name, options.setupName)) {
            setupEntry = entry.name;
            break;
        }
    if (!options.setupName.empty() && setupEntry.empty())
        throw Failure(options.source, "the setup program '" + options.setupName +
                                          "' matches no file: the stub starts the first file whose path ends "
                                          "with the name after a folder separator, case ignored");

    std::string outFolder = FolderOf(options.output);
    if (!host::Status(outFolder, info) || !info.folder)
        throw Failure(options.output, "the folder " + outFolder + " does not exist");
    if (host::Status(options.output, info) && info.folder)
        throw Failure(options.output, "is a folder");
    std::error_code ignored;
    for (const std::string& input : {stub, options.source})
        if (std::filesystem::equivalent(input, options.output, ignored))
            throw Failure(options.output, "the package would replace its own input " + input);

    std::string archive = options.source;
    std::unique_ptr<TempFolder> work;
    if (fromFolder) {
        // Beside the output, where the space is needed anyway.
        std::string name = std::filesystem::path(options.output).filename().string();
        work.reset(new TempFolder(outFolder, "." + name + ".mkpackage-"));
        archive = work->Path() + "/archive.zip";
        ArchiveSettings settings;
        settings.level = options.level;
        settings.time = ToDosDateTime(options.mtime ? *options.mtime : kDefaultEntryTime);
        settings.limit = pack::ArchiveLimit(stubSize, packageOptions);
        WriteFolderArchive(files, archive, settings, ProgressStep{progress, "packing"});
        progress.Done();
    }

    ProgressStep writing{progress, "writing"};
    std::vector<std::string> written = pack::WritePackage(stub, archive, options.output, packageOptions, OnWritten,
                                                          &writing);
    progress.Done();
    std::vector<std::string> removed =
        pack::RemoveVolumesFrom(options.output, options.volumePrefix, int(written.size()));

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
    PackageReport report;
    try {
        report = VerifyPackage(options.output, ProgressStep{progress, "testing"});
    } catch (const StubRefusal& refusal) {
        throw Failure(options.output, std::string("the stub would refuse this package:\n") + refusal.what());
    }
    progress.Done();
    if (options.list) {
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
#ifdef _WIN32
    RestrictDllSearch();
#endif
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
