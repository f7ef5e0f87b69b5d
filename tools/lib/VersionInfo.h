// SPDX-License-Identifier: Zlib
// VersionInfo: the version resource (VS_VERSIONINFO) of a Windows program:
// the fixed file and product versions and one table of version strings.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Utf8.h"

namespace pack {

struct VersionInfo {
    uint16_t fileVersion[4] = {0, 0, 0, 0};
    uint16_t productVersion[4] = {0, 0, 0, 0};
    uint32_t fileFlagsMask = 0x3F;
    uint32_t fileFlags = 0;
    uint32_t fileOs = 0x00040004;  // VOS_NT_WINDOWS32
    uint32_t fileType = 1;         // VFT_APP
    uint32_t fileSubtype = 0;
    uint32_t fileDateMs = 0;
    uint32_t fileDateLs = 0;
    uint16_t language = 0x0409;    // U.S. English
    uint16_t codePage = 1200;      // Unicode
    std::vector<std::pair<std::string, std::string>> strings; // UTF-8, in order

    // The value of a string, or null.
    const std::string* Find(const std::string& key) const;
    // Sets a string, keeping its place when it is there already.
    void Set(const std::string& key, const std::string& value);
};

// The resource's bytes.
std::string BuildVersionResource(const VersionInfo& info);

// Reads a version resource: the fixed part, the first string table and
// the translation; throws std::runtime_error when damaged.
VersionInfo ParseVersionResource(const std::string& data);

// "1.2.3.4" for a fixed version.
std::string VersionText(const uint16_t version[4]);

} // namespace pack
