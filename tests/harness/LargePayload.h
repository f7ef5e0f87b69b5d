// SPDX-License-Identifier: Zlib
// LargePayload: a payload folder of several GiB for the tests of large
// packages, written a chunk at a time (the memory it takes does not grow
// with it) and the same bytes for the same arguments on every run.
//
// The noise is deflate-proof (a xorshift generator: deflate cannot shrink
// it, and it costs far less to make than deflate spends on it); the zeros
// are one file, made by extending an empty file, so that file systems
// that can keep it sparse.
#pragma once

#include <cstdint>
#include <string>

#include "harness/FileTree.h"

namespace sfxtest {

struct LargePayloadShape {
    uint64_t noiseBytes = 0;         // in all, cut into files of noiseFileBytes at most
    uint64_t noiseFileBytes = uint64_t(1) << 30;
    uint64_t zeroBytes = 0;          // one file of zeros, when not 0
    uint32_t seed = 1;
};

// The 4.5 GiB of zeros that make an entry's sizes need their ZIP64 field.
const uint64_t kZip64ZeroBytes = uint64_t(9) << 29;

// Writes the payload below folder (made when missing): noise/part-000.bin,
// part-001.bin, ... and zeros.bin. Returns what was written, by name
// relative to folder, with sizes and CRC-32s, as the trees of the tests
// hold files; throws std::runtime_error when a file cannot be written.
Tree WriteLargePayload(const std::string& folder, const LargePayloadShape& shape);

// The free bytes of the file system that holds path; 0 when unknown.
uint64_t FreeBytes(const std::string& path);

} // namespace sfxtest
