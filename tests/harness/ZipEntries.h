// SPDX-License-Identifier: Zlib
// The ZIP-entry factory of the tests: entries for the writer in
// tools/lib/ZipWriter, with the writer's defaults for everything not given.
#pragma once

#include <cstdint>
#include <string>

#include "ZipWriter.h"

namespace sfxtest {

// An entry of name holding data, compressed with method.
pack::ZipEntry Entry(const std::string& name, const std::string& data = "data",
                     uint16_t method = pack::kMethodDeflated);
// A file entry with the POSIX mode mode (file type bits included).
pack::ZipEntry FileEntry(const std::string& name, const std::string& data, uint32_t mode = 0100644);

} // namespace sfxtest
