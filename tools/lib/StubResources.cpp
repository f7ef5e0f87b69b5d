// SPDX-License-Identifier: Zlib
#include "StubResources.h"

#include <algorithm>

#include "PeImage.h"
#include "ResourceTree.h"

namespace pack {
namespace {

// Changes the icon, version information and manifest in a copy of a stub, and reads the same three
// back. Both directions load a PeImage and parse its resource section into a ResourceTree.
// ApplyResourceChanges edits that tree, serializes it for the same address and puts it back into
// the image, while DescribeResources only collects from it. KeyFor lets a replacement take over
// the key of the resource it replaces.
const uint16_t kEnglish = 0x0409;

// The key of the first resource of a type, or a new one numbered 1 in the
// language of the other resources.
Resource KeyFor(const ResourceTree& tree, uint16_t type)
{
    Resource key;
    std::vector<const Resource*> found = tree.OfType(type);
    // The list is sorted, so the first one has the lowest name and language of its type. Its data
    // is not copied; the caller fills that in.
    if (!found.empty()) {
        key.type = found[0]->type;
        key.name = found[0]->name;
        key.language = found[0]->language;
        key.codePage = found[0]->codePage;
        return key;
    }
    key.type.id = type;
    key.name.id = 1;
    key.language = tree.Resources().empty() ? kEnglish : tree.Resources()[0].language;
    return key;
}

} // namespace

const std::vector<std::string>& VersionKeys()
{
    static const std::vector<std::string> keys = {"CompanyName",      "FileDescription", "ProductName",
                                                  "LegalCopyright",   "Comments",        "InternalName",
                                                  "OriginalFilename", "ProductVersion",  "FileVersion"};
    return keys;
}

bool IsVersionKey(const std::string& key)
{
    const std::vector<std::string>& keys = VersionKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string ApplyResourceChanges(const std::string& stub, const ResourceChanges& changes)
{
    PeImage image(stub);
    // Comes before any parsing, so an image that cannot be rewritten is refused at once.
    image.CheckRewritable();
    uint32_t rva = image.ResourceRva();
    ResourceTree tree = ResourceTree::Parse(image.ResourceSection(), rva);

    if (!changes.icon.empty()) {
        std::vector<IconImage> images = ParseIco(changes.icon);
        // The key must be taken before the groups are removed, or the old name and language would
        // be lost.
        Resource group = KeyFor(tree, kRtGroupIcon);
        tree.RemoveType(kRtIcon);
        tree.RemoveType(kRtGroupIcon);
        for (size_t i = 0; i < images.size(); ++i) {
            Resource icon;
            icon.type.id = kRtIcon;
            // Numbers start at 1, matching the 1 passed to BuildIconGroup; three images become 1,
            // 2 and 3.
            icon.name.id = uint16_t(1 + i);
            icon.language = group.language;
            icon.data = images[i].data;
            tree.Set(std::move(icon));
        }
        group.data = BuildIconGroup(images, 1);
        tree.Set(std::move(group));
    }

    if (changes.setFileVersion || !changes.strings.empty()) {
        Resource version = KeyFor(tree, kRtVersion);
        std::vector<const Resource*> found = tree.OfType(kRtVersion);
        // Starts from the stub's own version data, if it has one, and must read it before tree.Set
        // below can invalidate found.
        VersionInfo info = found.empty() ? VersionInfo() : ParseVersionResource(found[0]->data);
        if (changes.setFileVersion) {
            std::copy(changes.fileVersion, changes.fileVersion + 4, info.fileVersion);
            std::copy(changes.fileVersion, changes.fileVersion + 4, info.productVersion);
            info.Set("FileVersion", VersionText(changes.fileVersion));
            info.Set("ProductVersion", VersionText(changes.fileVersion));
        }
        // Runs after the strings made from fileVersion, so a FileVersion given here is set last.
        for (const auto& [key, value] : changes.strings)
            info.Set(key, value);
        version.data = BuildVersionResource(info);
        tree.Set(std::move(version));
    }

    if (!changes.manifest.empty()) {
        Resource manifest = KeyFor(tree, kRtManifest);
        manifest.data = changes.manifest;
        tree.Set(std::move(manifest));
    }

    // rva must be the address the section was read at, as the data entries contain absolute
    // addresses.
    image.ReplaceResources(tree.Serialize(rva));
    return image.Bytes();
}

ResourceSummary DescribeResources(const std::string& bytes)
{
    ResourceSummary summary;
    PeImage image(bytes);
    uint32_t rva;
    // Only the lookup of the section is guarded: its absence gives an empty summary, whereas
    // errors from the parsing below reach the caller.
    try {
        rva = image.ResourceRva();
    } catch (const PeError&) {
        return summary;
    }
    ResourceTree tree = ResourceTree::Parse(image.ResourceSection(), rva);
    std::vector<const Resource*> groups = tree.OfType(kRtGroupIcon);
    if (!groups.empty())
        summary.icons = ParseIconGroup(groups[0]->data);
    std::vector<const Resource*> versions = tree.OfType(kRtVersion);
    if (!versions.empty()) {
        summary.hasVersion = true;
        summary.version = ParseVersionResource(versions[0]->data);
    }
    std::vector<const Resource*> manifests = tree.OfType(kRtManifest);
    if (!manifests.empty())
        summary.manifest = manifests[0]->data;
    return summary;
}

} // namespace pack
