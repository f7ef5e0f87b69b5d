// SPDX-License-Identifier: Zlib
#include "StubCheck.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "Failure.h"
#include "Manifest.h"
#include "HostFiles.h"
#include "InputFiles.h"
#include "Options.h"
#include "PeImage.h"
#include "ResourceOptions.h"
#include "StubResources.h"
#include "fs/File.h"
#include "package/Package.h"
#include "package/PackageEnd.h"
#include "package/StubMark.h"

namespace mkpackage {

// Chooses, checks and alters the stub that a package begins with. DefaultStub works out a path
// from the place of the running program, FindStubMark searches a file for the mark and the target
// after it, and CheckIsBareStub uses that search to tell a finished package from a plain stub.
// RewriteStub gathers the resource options and returns a changed image in memory, or an empty
// string when there is nothing to change; the stub's file itself is not written to.
std::optional<StubTarget> FindStubMark(const std::string& path, uint64_t length)
{
    // Put together here: this program carries the pieces, not the mark.
    const std::string mark = std::string(STUB_MARK_HEAD) + STUB_MARK_BODY;
    const std::string posix = STUB_MARK_POSIX;
    const std::string windows = STUB_MARK_WINDOWS;

    // The mark, the target and the terminator of the text.
    const size_t keep = mark.size() + std::max(posix.size(), windows.size()) + 1;

    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
    std::vector<char> buffer(1 << 20);
    std::string carry;
    for (uint64_t left = length; left > 0;) {
        // Never asks for more than is left, so a mark past length is not found even if the file
        // goes on.
        in.read(buffer.data(), std::streamsize(std::min<uint64_t>(left, buffer.size())));
        size_t got = size_t(in.gcount());
        if (got == 0)
            break;
        left -= got;
        std::string data = carry + std::string(buffer.data(), got);
        for (size_t at = data.find(mark); at != std::string::npos; at = data.find(mark, at + 1)) {
            // A mark this close to the end of the data may have its target cut off. It is put off
            // while more is to be read; in the last piece it is tested as it stands, since the
            // shorter target may fit where the longer would not.
            if (at + keep > data.size() && left > 0)
                break; // the rest comes with the next piece
            std::string target = data.substr(at + mark.size());
            // The terminating zero is part of the comparison, so a longer word that merely begins
            // with the target's name does not match. A mark followed by neither target is passed
            // over and the search goes on.
            if (target.compare(0, posix.size() + 1, posix + '\0', 0, posix.size() + 1) == 0)
                return StubTarget::Posix;
            if (target.compare(0, windows.size() + 1, windows + '\0', 0, windows.size() + 1) == 0)
                return StubTarget::Windows;
        }
        // Carries the last keep bytes over, or everything if there is less. A mark put off above
        // starts within them, so a mark split between two pieces is whole in the next round.
        carry = data.substr(data.size() > keep ? data.size() - keep : 0);
    }
    return std::nullopt;
}

// The certificate table is looked for first, so a signed package is reported as a signed file
// rather than as a package.
void CheckIsBareStub(const std::string& path, uint64_t size)
{
    CFile file(OpenForReading(path.c_str()));
    if (!file.IsOpen())
        return;
    if (FindCertificateTable(file.Get(), int64_t(size)) >= 0)
        throw Failure(path, "this is a signed file, not a stub: give the stub as it was built or installed "
                            "(sign the package, not the stub)");
    bool isSigned = false;
    int64_t end = FindPackageEnd(file.Get(), int64_t(size), isSigned);
    CPackageTail tail;
    // The length is tested before the tail is read. The mark is then searched only in the bytes
    // before the offset the tail gives for its piece, so a file with a tail but no stub in front
    // is not called a package here.
    if (end >= MIN_TAIL_LENGTH && ReadTailEndingAt(file.Get(), end, tail) && tail.m_pieceSize > 0 &&
        FindStubMark(path, uint64_t(tail.m_pieceAt)))
        throw Failure(path, "this is a package, not a stub: give the stub (sfxstub, sfxstub.exe) it was made with");
}

// The places are tried in order, for example /usr/bin/sfxstub and then
// /usr/bin/../lib/sfxstub/sfxstub when the program is in /usr/bin.
std::string DefaultStub(Target target, const char* argv0)
{
    std::string self = host::ProgramFile();
    if (self.empty()) {
        // A name without a separator was looked up through PATH and says nothing about the folder,
        // so it cannot be used to find the stub.
        if (!std::strchr(argv0, '/') && !std::strchr(argv0, '\\'))
            throw std::runtime_error("cannot find the folder of mkpackage itself: give --stub");
        self = argv0;
    }
    const std::string folder = host::FolderOf(self) + host::kSeparator;
    const std::string share = folder + ".." + host::kSeparator + "share" + host::kSeparator + "sfxstub" + host::kSeparator;
    // The POSIX install keeps the native stub off the PATH, in lib/sfxstub.
    const std::string lib = folder + ".." + host::kSeparator + "lib" + host::kSeparator + "sfxstub" + host::kSeparator;
    std::vector<std::string> places;
    if (target == Target::Native)
        places = {folder + "sfxstub", lib + "sfxstub"};
    else
        places = {folder + "sfxstub.exe", share + "sfxstub.exe"};
    for (const std::string& place : places) {
        host::FileStatus info;
        // Only a regular file counts, so a folder that has the stub's name is passed over.
        if (host::Status(place, info) && info.regular)
            return place;
    }
    return places[0];
}

namespace {

// The manifest of --manifest, checked, with activeCodePage UTF-8 (added,
// and said, where it lacks it); empty without --manifest.
std::string GivenManifest(const Options& options)
{
    if (options.manifest.empty())
        return std::string();
    std::string manifest = ReadWhole(options.manifest, "the manifest");
    // Checked before it is edited, so a file that is no manifest is refused under its own name.
    CheckManifest(options.manifest, manifest);
    bool added = false;
    manifest = WithUtf8CodePage(manifest, options.manifest, added);
    if (added)
        std::fprintf(stderr, "mkpackage: note: %s has no activeCodePage UTF-8, which the stub needs to take names "
                             "beyond ASCII as they are: the package's manifest has it added\n",
                     options.manifest.c_str());
    return manifest;
}

// The Windows stub's image, for the resources it carries.
std::string StubImage(const std::string& stub)
{
    std::string image = ReadWhole(stub, "the stub");
    // Reached only when a resource is to change, so a stub for another system passes as long as
    // none of these options is given.
    if (!pack::LooksLikePe(image))
        throw Failure(stub, "--icon, --file-version, --version-info, --manifest and --elevation need the Windows stub "
                            "(sfxstub.exe): this stub is no Windows program and has no resources");
    return image;
}

} // namespace

// Gathers every change first and reads the stub only if there is one. The elevation level comes
// last because it is set inside whichever manifest the package will have.
std::string RewriteStub(const Options& options, const std::string& stub)
{
    pack::ResourceChanges changes;
    if (!options.icon.empty()) {
        changes.icon = ReadWhole(options.icon, "the icon");
        CheckIcon(options.icon, changes.icon);
    }
    changes.manifest = GivenManifest(options);
    changes.setFileVersion = options.setFileVersion;
    // Copied in any case; setFileVersion tells whether the numbers were given.
    std::copy(options.fileVersion, options.fileVersion + 4, changes.fileVersion);
    changes.strings = options.versionStrings;
    // The elevation is not yet part of the changes, so it needs its own test; without that,
    // --elevation alone would be dropped.
    if (changes.Empty() && options.elevation.empty())
        return std::string();
    std::string image = StubImage(stub);
    if (!options.elevation.empty()) {
        // The level of the manifest the package gets: the given one, else the stub's own.
        std::string manifest = changes.manifest;
        // With --elevation alone, the stub's own manifest is read out, gets the new level and goes
        // back as a change. With --manifest too, the given text gets the level and the stub's is
        // not read.
        if (manifest.empty()) {
            try {
                manifest = pack::DescribeResources(image).manifest;
            } catch (const std::runtime_error& error) {
                throw Failure(stub, std::string("cannot read the stub's resources: ") + error.what());
            }
        }
        if (manifest.empty())
            throw Failure(stub, "the stub has no manifest for --elevation to set the level in");
        changes.manifest =
            WithExecutionLevel(manifest, options.elevation, options.manifest.empty() ? stub : options.manifest);
    }
    // Errors from the change are thrown again as a Failure, so the message names the stub.
    try {
        return pack::ApplyResourceChanges(image, changes);
    } catch (const pack::PeError& error) {
        throw Failure(stub, std::string("cannot change the stub's resources: ") + error.what());
    } catch (const std::runtime_error& error) {
        throw Failure(stub, std::string("cannot change the stub's resources: ") + error.what());
    }
}

} // namespace mkpackage
