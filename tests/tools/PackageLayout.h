// PackageLayout: a package as its files hold it, read here on its own,
// not through the stub's or the writer's code, so that it checks both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness/OtherReaders.h"

namespace tooltest {

struct PackageLayout {
    uint64_t firstVolumeSize = 0;
    uint64_t stubSize = 0;          // what precedes the digest block and the tail: the stub, padded
    uint64_t tailStart = 0;
    std::vector<std::string> digests; // the recorded SHA-256 digests of the volumes
    bool hasDigests = false;
    std::string setupName;
    std::string prefix;
    uint32_t totalSize = 0;
    std::vector<std::string> volumes;      // continuation volume paths
    std::vector<uint64_t> volumeSizes;
    std::string archive;            // the first piece and every volume joined
};

// Reads the package whose first volume is at path, with the volumes that
// exist next to it until the total is reached; throws std::runtime_error
// when the tail or the digest block does not hold together.
PackageLayout ReadPackage(const std::string& firstVolume);

// The archive of the package at firstVolume, joined from its volumes, as
// the other readers see it (CheckWithOtherReaders); empty when they all
// read expected.
std::string CheckPackageArchive(const std::string& firstVolume, const sfxtest::ZipContents& expected);

} // namespace tooltest
