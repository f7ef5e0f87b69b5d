// SPDX-License-Identifier: Zlib
// Fuzz target: the resource writer's reading of a resource section.
//
// The input is a resource section at address kResourceRva. When its tree
// reads, it is laid out anew, read again and compared: the same resources,
// and laying that out once more gives the same bytes. Every version
// resource and icon group in it is read too, and a version resource that
// can be written again reads back the same. The same bytes are read as an
// .ico file, whose images must make a group that reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "IcoFile.h"
#include "PeImage.h"
#include "ResourceTree.h"
#include "VersionInfo.h"

namespace {

const uint32_t kResourceRva = 0x1000; // as fuzz_seeds lays the seeds out

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "resource fuzzer: %s\n", what);
        std::abort();
    }
}

bool SameVersion(const pack::VersionInfo& a, const pack::VersionInfo& b)
{
    return std::memcmp(a.fileVersion, b.fileVersion, sizeof a.fileVersion) == 0 &&
           std::memcmp(a.productVersion, b.productVersion, sizeof a.productVersion) == 0 &&
           a.fileFlagsMask == b.fileFlagsMask && a.fileFlags == b.fileFlags && a.fileOs == b.fileOs &&
           a.fileType == b.fileType && a.fileSubtype == b.fileSubtype && a.fileDateMs == b.fileDateMs &&
           a.fileDateLs == b.fileDateLs && a.language == b.language && a.codePage == b.codePage &&
           a.strings == b.strings;
}

void Resources(const std::string& section)
{
    pack::ResourceTree tree;
    try {
        tree = pack::ResourceTree::Parse(section, kResourceRva);
    } catch (const pack::PeError&) {
        return;
    }
    std::string laidOut = tree.Serialize(kResourceRva);
    pack::ResourceTree again = pack::ResourceTree::Parse(laidOut, kResourceRva);
    Check(again.Resources() == tree.Resources(), "the tree laid out anew reads back differently");
    Check(again.Serialize(kResourceRva) == laidOut, "laying out the same tree twice differs");

    for (const pack::Resource* version : tree.OfType(pack::kRtVersion)) {
        pack::VersionInfo info;
        try {
            info = pack::ParseVersionResource(version->data);
        } catch (const std::runtime_error&) {
            continue;
        }
        std::string built;
        try {
            built = pack::BuildVersionResource(info);
        } catch (const std::runtime_error&) {
            continue; // texts that are not UTF-16 or too large to write again
        }
        Check(SameVersion(pack::ParseVersionResource(built), info), "a version resource reads back differently");
    }
    for (const pack::Resource* group : tree.OfType(pack::kRtGroupIcon)) {
        try {
            pack::ParseIconGroup(group->data);
        } catch (const std::runtime_error&) {
        }
    }
}

void Icon(const std::string& file)
{
    std::vector<pack::IconImage> images;
    try {
        images = pack::ParseIco(file);
    } catch (const std::runtime_error&) {
        return;
    }
    std::vector<pack::IconGroupEntry> entries = pack::ParseIconGroup(pack::BuildIconGroup(images, 1));
    Check(entries.size() == images.size(), "the icon group lost images");
    for (size_t i = 0; i < images.size(); ++i)
        Check(entries[i].size == images[i].data.size() && entries[i].id == i + 1, "the icon group's entries differ");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    Resources(input);
    Icon(input);
    return 0;
}
