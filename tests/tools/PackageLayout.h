// SPDX-License-Identifier: Zlib
// PackageLayout: a package as its files hold it, and a ZIP archive as its
// records hold it, read here on their own, not through the stub's or the
// writer's code, so that they check both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness/OtherReaders.h"

namespace tooltest {

struct PackageLayout {
    uint64_t firstVolumeSize = 0;
    uint64_t stubSize = 0;          // what precedes the blocks and the tail (and a large form's piece): the stub, padded
    uint64_t tailStart = 0;
    std::vector<std::string> blocks; // the signatures of the blocks before the tail, lowest first
    std::vector<std::string> digests; // the recorded SHA-256 digests of the volumes
    bool hasDigests = false;
    bool hasOptions = false;        // an options block
    uint32_t optionFlags = 0;
    std::string title;
    bool large = false;             // the large form: the piece before the large block
    std::string setupName;
    std::string prefix;
    uint32_t tailTotal = 0;         // the tail's archive size field
    uint64_t totalSize = 0;         // the archive's size (the large block's in the large form)
    uint64_t pieceStart = 0;        // the first piece in the first volume
    uint64_t pieceSize = 0;
    std::vector<std::string> volumes;      // continuation volume paths
    std::vector<uint64_t> volumeSizes;
    std::string archive;            // the first piece and every volume joined (ReadPackage only)
};

// Reads the package whose first volume is at path, with the volumes that
// exist next to it until the total is reached; throws std::runtime_error
// when the tail or a block does not hold together.
PackageLayout ReadPackage(const std::string& firstVolume);

// The same without reading the archive: for packages of any size.
PackageLayout ReadPackageEnd(const std::string& firstVolume);

// Writes the archive of the package at firstVolume, its first piece and
// its volumes joined, to destination, a piece at a time.
void JoinArchive(const std::string& firstVolume, const std::string& destination);

// The archive of the package at firstVolume, joined from its volumes, as
// the other readers see it (CheckWithOtherReaders); empty when they all
// read expected.
std::string CheckPackageArchive(const std::string& firstVolume, const sfxtest::ZipContents& expected);

// One entry of a ZIP archive as its central record and local header hold it.
struct ZipRecordLayout {
    std::string name;
    uint16_t versionNeeded = 0;
    uint16_t madeBy = 0;
    uint32_t fixedCompressed = 0, fixedUncompressed = 0, fixedOffset = 0; // the 32-bit fields
    bool zip64Field = false;        // a ZIP64 extra field in the central record
    uint64_t compressed = 0, uncompressed = 0, offset = 0; // the fields, the ZIP64 field's where it has them
    uint16_t localVersionNeeded = 0;
    bool localZip64Field = false;   // a ZIP64 extra field in the local header
    uint32_t localFixedCompressed = 0, localFixedUncompressed = 0;
    uint64_t localCompressed = 0, localUncompressed = 0;
};

struct ZipLayout {
    uint64_t size = 0;
    bool zip64End = false;          // the ZIP64 end record and its locator
    uint16_t classicCount = 0;      // the classic end record's fields
    uint32_t classicDirectorySize = 0, classicDirectoryStart = 0;
    uint64_t count = 0, directorySize = 0, directoryStart = 0; // the ZIP64 end record's where it exists
    std::vector<ZipRecordLayout> records; // in the directory's order
};

// Reads the records of the ZIP archive at path (of any size: its data is
// not read); throws std::runtime_error for records that do not hold
// together: a ZIP64 field that lacks a value its fixed field defers to it,
// a local header that does not agree with its central record, an end
// record whose values disagree with the ZIP64 one.
ZipLayout ReadZipLayout(const std::string& path);

} // namespace tooltest
