// SPDX-License-Identifier: Zlib
// PackageWriter: turns a stub and a ZIP archive into a package, the first
// volume (stub + tail) and its continuation volumes, exactly as the stub
// reads them.
//
// The first volume: the stub, 0-7 zero bytes that make the volume's length
// a multiple of 8, then the blocks before the tail (each optional, in this
// order: the large package's, the options, the volume digests), then the
// tail. A package whose archive or tail passes the tail's 32-bit fields
// (a length above 2^31 - 1) is written in the large form: the first
// archive piece stands before the large package's block, which holds the
// archive's size and the piece's length in 64 bits, and the tail holds no
// piece and 0xFFFFFFFF as the archive's size. Every other package is
// written in the classic form, with the piece in the tail.
//
// The large package's block, little-endian integers:
//   0    8   the archive's size (below 2^63)
//   8    8   the first piece's length P (the P bytes before the block)
//   16   8   the signature "SFXBIG01"
//   24   4   the block length, 28
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "OptionsBlock.h"

namespace pack {

struct PackageOptions {
    std::string setupName;    // may be empty
    std::string volumePrefix = "z";
    uint64_t volumeSize = 0;  // bound on every volume, the first included; 0: one file
    // Packages as earlier versions wrote them lack these two; the stub
    // reads both kinds.
    bool align = true;        // the first volume's length a multiple of 8 (signers pad nothing)
    bool digests = true;      // the continuation volumes' SHA-256 digests before the tail
    StubOptions stubOptions;  // the options block; none when empty
    // A private folder on the output's file system where the files are
    // written (as "part-" and their names) before they are renamed into
    // place; empty: beside each file, as NAME.part<PID>.
    std::string partFolder;
    uint64_t firstVolumeRoom = 0; // bytes of the volume size kept free in the first volume (for a signature)
    // Called with the first volume's temporary file once it is written,
    // before any file is renamed into place (to sign it: it may replace
    // the file); throws to stop the writing.
    std::function<void(const std::string& firstVolume)> finishFirstVolume;
};

extern const char kLargeSignature[8];
const uint64_t kLargeBlockSize = 28;
// The tail's archive size in the large form.
const uint32_t kLargeTailTotal = 0xFFFFFFFFu;
// The largest archive a package holds.
const uint64_t kMaxArchive = 0x7FFFFFFFFFFFFFFFull;

// The bytes that the tail adds to the first volume besides the piece.
uint64_t TailOverhead(const PackageOptions& options);

// The name of continuation volume number for the first volume at path, as
// the stub looks for it.
std::string VolumePath(const std::string& firstVolume, const std::string& prefix, int number);

// The tail of a first volume holding piece (without the stub before it).
std::string BuildTail(const std::string& setupName, const std::string& volumePrefix, uint32_t totalSize,
                      const std::string& piece);

// The SHA-256 digest of bytes (32 bytes).
std::string Sha256(const std::string& bytes);

// The block of volume digests (32 bytes each, volume 1 first) that the
// stub finds just before the tail.
std::string BuildDigestBlock(const std::vector<std::string>& digests);

// The large package's block for an archive of totalSize bytes whose first
// piece is pieceLength bytes long.
std::string BuildLargeBlock(uint64_t totalSize, uint64_t pieceLength);

// The zero bytes that bring length up to a multiple of 8.
uint64_t AlignmentPadding(uint64_t length);

struct PackagePlan {
    uint64_t firstPiece = 0;          // archive bytes in the first volume
    std::vector<uint64_t> volumes;    // archive bytes of each continuation volume
    uint64_t padding = 0;             // zero bytes between the stub and the rest
    uint64_t digestBlock = 0;         // the length of the block of volume digests
    uint64_t optionsBlock = 0;        // the length of the options block
    bool large = false;               // the large form
    uint64_t LargeBlock() const { return large ? kLargeBlockSize : 0; }
    // The first volume's length for a stub of stubSize bytes.
    uint64_t FirstVolume(uint64_t stubSize, const PackageOptions& options) const;
};

// The largest archive that a package with a stub of stubSize bytes can
// hold (kMaxArchive: the large form's size field).
uint64_t ArchiveLimit(uint64_t stubSize, const PackageOptions& options);

// How an archive of archiveSize bytes is cut for a stub of stubSize bytes:
// the first volume as full as the volume size lets it be with its padding
// and blocks, in the classic form when its tail holds the package and in
// the large form otherwise; throws std::runtime_error when the volume size
// leaves no room or the archive is larger than kMaxArchive.
PackagePlan PlanPackage(uint64_t stubSize, uint64_t archiveSize, const PackageOptions& options);

// Writes the package for the stub file and the archive file to the paths
// given by out and VolumePath; returns the paths written, first volume
// first. The continuation volumes are written (and hashed) before the
// first volume, which records their digests. Each file is written under a temporary name and renamed at the
// end, so a failure leaves no partial package and replaces nothing.
// A path to be written that is a folder is refused before anything is
// written; the first volume is renamed into place last. progress, when
// set, is called with the bytes written so far.
std::vector<std::string> WritePackage(const std::string& stubPath, const std::string& archivePath,
                                      const std::string& out, const PackageOptions& options,
                                      void (*progress)(uint64_t written, uint64_t total, void* context) = nullptr,
                                      void* context = nullptr);

// Removes the continuation volumes of firstVolume from number on, as long
// as they exist (left over from a larger package of the same name);
// returns the paths removed.
std::vector<std::string> RemoveVolumesFrom(const std::string& firstVolume, const std::string& prefix, int number);

} // namespace pack
