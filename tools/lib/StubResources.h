// SPDX-License-Identifier: Zlib
// StubResources: the icon, version information and manifest of a Windows
// stub, changed in a copy of the stub before it becomes a package, and read
// back from a package.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "IcoFile.h"
#include "VersionInfo.h"

namespace pack {

struct ResourceChanges {
    std::string icon;            // an .ico file's bytes; empty: the stub's icon
    bool setFileVersion = false; // fileVersion for both fixed versions and strings
    uint16_t fileVersion[4] = {0, 0, 0, 0};
    std::vector<std::pair<std::string, std::string>> strings; // version strings, UTF-8
    std::string manifest;        // the whole manifest; empty: the stub's

    bool Empty() const { return icon.empty() && !setFileVersion && strings.empty() && manifest.empty(); }
};

// The version string keys that may be set.
const std::vector<std::string>& VersionKeys();
bool IsVersionKey(const std::string& key);

// The stub's image with the changes made; throws PeError for a stub that
// cannot be rewritten, std::runtime_error for a damaged icon or resource.
std::string ApplyResourceChanges(const std::string& stub, const ResourceChanges& changes);

struct ResourceSummary {
    std::vector<IconGroupEntry> icons; // the first icon group's images
    bool hasVersion = false;
    VersionInfo version;
    std::string manifest;              // empty: none
};

// The resources of a Windows program, with or without what is appended to
// it; an image without resources gives an empty summary. Throws PeError
// or std::runtime_error for damaged ones.
ResourceSummary DescribeResources(const std::string& image);

} // namespace pack
