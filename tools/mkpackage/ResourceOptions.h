// SPDX-License-Identifier: Zlib
// ResourceOptions: the values of the options that change a Windows stub's
// icon, version information and manifest, checked as they are read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace mkpackage {

// The longest version string value, in characters.
const size_t kMaxVersionValue = 256;

// "X.Y.Z.W", four decimal numbers of 0 to 65535; throws UsageError.
void ParseFileVersion(const std::string& text, uint16_t version[4]);

// "KEY=VALUE" with one of the standard version string keys and a UTF-8
// value of at most kMaxVersionValue characters; throws UsageError.
std::pair<std::string, std::string> ParseVersionString(const std::string& text);

// Checks an .ico file's bytes (path for the message); throws
// std::runtime_error for a damaged one.
void CheckIcon(const std::string& path, const std::string& data);

// Checks a manifest's bytes: UTF-8 XML with an assembly element; throws
// std::runtime_error.
void CheckManifest(const std::string& path, const std::string& data);

} // namespace mkpackage
