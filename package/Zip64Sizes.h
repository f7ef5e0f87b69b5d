// SPDX-License-Identifier: Zlib
// The sizes of a ZIP64 entry, for builds of the archive library that leave
// the placeholders of the fixed fields in place.
//
// An entry whose size does not fit the 32-bit fields of its central record
// holds 0xFFFFFFFF there and its true size in the Zip64 extra field (tag
// 1): the uncompressed size, then the compressed size, each only when its
// fixed field holds the placeholder. Writers such as `zip -fz` do so for
// small entries too. Some builds of the library (those whose unsigned long
// is 64 bits wide) compare the fields with the wrong placeholder and hand
// out 0xFFFFFFFF as the size; they then skip the CRC check of the entry
// too, as its data never seems to reach the end.
#pragma once

#include "unzip.h"

// Replaces the placeholder sizes in info, the current entry's record as
// the library gave it, with those of its Zip64 extra field (the length
// bytes of extra, its central extra field); true when it did. info stays
// as it was when it holds no placeholder, or the extra field holds no
// complete Zip64 record for them: the size that the entry then claims is
// what its data must match.
bool TakeZip64Sizes(const unsigned char* extra, unsigned long length, unz_file_info64& info);
