// SPDX-License-Identifier: Zlib
// ResourceTree: the resource directory of a Windows program as a sorted
// list of resources, each named by type, name and language, read from a
// resource section and laid out anew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pack {

// Resource types.
const uint16_t kRtIcon = 3;
const uint16_t kRtGroupIcon = 14;
const uint16_t kRtVersion = 16;
const uint16_t kRtManifest = 24;

// A type or name: a number, or (when name is not empty) a UTF-16 name.
struct ResourceId {
    uint16_t id = 0;
    std::u16string name;

    bool operator==(const ResourceId& other) const { return id == other.id && name == other.name; }
    bool operator<(const ResourceId& other) const;
};

struct Resource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    std::string data;

    bool operator==(const Resource& other) const;
};

class ResourceTree {
public:
    // Reads the directory of section, the resource section's bytes at
    // address sectionRva. Accepts only the three levels (type, name,
    // language) with every directory and data entry inside the section and
    // no directory reached twice; throws PeError for anything else.
    static ResourceTree Parse(const std::string& section, uint32_t sectionRva);

    // The section's bytes for address sectionRva: the directories, the
    // names, the data entries and the data, each datum aligned to 8 bytes.
    std::string Serialize(uint32_t sectionRva) const;

    // Sorted by type, name and language.
    const std::vector<Resource>& Resources() const { return m_resources; }

    // The resources of a type, in order.
    std::vector<const Resource*> OfType(uint16_t type) const;
    // Removes every resource of a type.
    void RemoveType(uint16_t type);
    // Adds resource, or replaces the one of the same type, name and
    // language.
    void Set(Resource resource);

private:
    std::vector<Resource> m_resources;
};

} // namespace pack
