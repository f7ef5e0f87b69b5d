// SPDX-License-Identifier: Zlib
#include "OutputPaths.h"

#include <cstdio>
#include <stdexcept>

#include "Failure.h"
#include "HostFiles.h"
#include "PackageWriter.h"
#include "StubCheck.h"
#include "fs/File.h"
#include "package/Package.h"
#include "support/Error.h"

namespace mkpackage {
namespace {

// How many continuation volumes of the package stand beside out, counted
// by size as the join counts them, when it records no digests.
int CountVolumes(const std::string& out, const CPackageTail& tail)
{
    // The bytes that the continuation volumes must supply beyond the piece in the first volume.
    // With a total of 2500 and a piece of 1000 this is 1500; volumes of 1000 and 500 bring it to 0
    // and the count to 2.
    int64_t expected = int64_t(tail.m_totalSize) - tail.m_pieceSize;
    int count = 0;
    while (expected > 0) {
        host::FileStatus info;
        std::string path = pack::VolumePath(out, tail.m_volumePrefix.m_text, count + 1);
        // A gap, something other than a regular file, or a file larger than what is left ends the
        // count; those before it still count.
        if (!host::LinkStatus(path, info) || !info.regular || int64_t(info.size) > expected)
            break;
        expected -= int64_t(info.size);
        ++count;
    }
    return count;
}

} // namespace

StandingPackage FindStandingPackage(const std::string& out)
{
    StandingPackage standing;
    host::FileStatus info;
    if (!host::LinkStatus(out, info) || !info.regular)
        return standing;
    CFile first(OpenForReading(out.c_str()));
    CPackageTail tail;
    try {
        if (!first.IsOpen())
            return standing;
        ReadPackageTail(first.Get(), out.c_str(), tail);
    } catch (const CError&) {
        // A file whose tail cannot be read is no package, which is an answer here and not a
        // failure.
        return standing;
    }
    first.Close();
    // The sign is tested before the casts, as a negative offset would turn into a huge one. A tail
    // alone is not enough: the stub's mark must be found as well.
    if (tail.m_pieceAt < 0 || uint64_t(tail.m_pieceAt) > info.size || !FindStubMark(out, uint64_t(tail.m_pieceAt)))
        return standing;
    standing.found = true;
    standing.prefix = tail.m_volumePrefix.m_text;
    // A negative digest count means that none are recorded, so the volumes are counted on disk
    // instead.
    standing.volumes = tail.m_digestCount >= 0 ? tail.m_digestCount : CountVolumes(out, tail);
    return standing;
}

void CheckVolumeNames(const std::string& out, const std::string& prefix, int count, const StandingPackage& standing,
                      bool force)
{
    for (int number = 1; number <= count && !force; ++number) {
        std::string volume = pack::VolumePath(out, prefix, number);
        host::FileStatus info;
        // With a standing package of prefix z and 2 volumes, z01 and z02 may be replaced, but an
        // existing z03 is refused. Under another prefix no existing file passes.
        bool own = standing.found && standing.prefix == prefix && number <= standing.volumes;
        if (host::LinkStatus(volume, info) && !own)
            throw Failure(volume, "is there and is no volume of the package at " + out +
                                      ": mkpackage replaces only the volumes of the package it replaces "
                                      "(remove the file, or give --force)");
    }
}

std::vector<std::string> RemoveStandingVolumes(const std::string& out, const StandingPackage& standing, int number)
{
    std::vector<std::string> removed;
    // Starts at number and uses the old package's prefix: with 5 standing volumes and number 3, it
    // tries 3, 4 and 5.
    for (; standing.found && number <= standing.volumes; ++number) {
        std::string path = pack::VolumePath(out, standing.prefix, number);
        host::FileStatus info;
        // A volume that cannot be removed is passed over and left out of the result, so the list
        // names only files that are gone.
        if (host::LinkStatus(path, info) && info.regular && std::remove(path.c_str()) == 0)
            removed.push_back(path);
    }
    return removed;
}

} // namespace mkpackage
