// SPDX-License-Identifier: Zlib
// OtherReaders: a ZIP archive read by three readers that share no code with
// ours (Info-ZIP's unzip, libarchive's bsdtar and Python's zipfile), each
// asked for every entry's name, size and CRC-32 and to read all the data.
// A second opinion on every archive that our writer makes.
#pragma once

#include <string>
#include <vector>

#include "harness/FileTree.h"
#include "ZipWriter.h"

namespace sfxtest {

// What the readers must find: files with their sizes and CRCs, by stored
// name; a folder entry ("name/") must be a folder here. Folders of expected
// need no entry of their own. A name beyond ASCII must be UTF-8 with flag
// bit 11, as the writer marks it: without the flag the readers show the
// name's bytes as code page 437.
using ZipContents = Tree;

// The contents of an archive of entries (a later entry of the same name
// wins; names ending in '/' are folders).
ZipContents ContentsOf(const std::vector<pack::ZipEntry>& entries);

// Reads the archive at path with each reader; returns what each found
// wrong (a missing, extra or different entry, a failed test of the data,
// a reader that failed or disagrees with the others), or empty when all
// three read exactly expected.
std::string CheckWithOtherReaders(const std::string& path, const ZipContents& expected);

} // namespace sfxtest
