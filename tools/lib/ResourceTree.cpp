// SPDX-License-Identifier: Zlib
#include "ResourceTree.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "LittleEndian.h"
#include "PeImage.h"

namespace pack {
namespace {

// Turns a resource section into a flat list of resources and such a list back into a section.
// Parse walks the directories recursively through SectionReader, then sorts the list and refuses
// duplicate keys. Serialize lets LayOut fix all offsets first and then fills a zeroed buffer, so a
// directory can point ahead to parts not yet written. RemoveType and Set keep the list sorted,
// because LayOut groups neighbours only and a directory must hold its named entries before its
// numbered ones.
const uint32_t kHighBit = 0x80000000u;

class SectionReader {
public:
    SectionReader(const std::string& section, uint32_t rva) : m_section(section), m_rva(rva) {}

    // Subtracts instead of adding, so a huge offset cannot wrap round; the subtraction runs only
    // once offset is known to fit. In a section of 100 bytes, offset 96 with size 8 throws because
    // 8 > 4, while size 0 at offset 100 passes.
    void Need(uint64_t offset, uint64_t size, const char* what) const
    {
        if (offset > m_section.size() || size > m_section.size() - offset)
            throw PeError(std::string("damaged resources: ") + what + " lies outside the resource section");
    }
    // Does no bounds check itself, so Need must have covered the four bytes first. Assembling
    // single bytes makes the result independent of the host's byte order and alignment.
    uint32_t Read32(uint64_t offset) const
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(m_section.data()) + offset;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint16_t Read16(uint64_t offset) const
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(m_section.data()) + offset;
        return uint16_t(p[0] | p[1] << 8);
    }

    // The entry's position in its directory decides named, and the high bit of field must agree
    // with it. A named field 0x80000120 leads to offset 0x120, where a 16-bit length stands before
    // the characters.
    ResourceId Id(uint32_t field, bool named) const
    {
        ResourceId id;
        if (!named) {
            if (field & kHighBit || field > 0xFFFF)
                throw PeError("damaged resources: a numbered entry has a name");
            id.id = uint16_t(field);
            return id;
        }
        if (!(field & kHighBit))
            throw PeError("damaged resources: a named entry has a number");
        uint32_t at = field & ~kHighBit;
        Need(at, 2, "a name");
        uint16_t length = Read16(at);
        // An empty name has to be refused, since ResourceId uses the empty name to mark a number.
        if (length == 0)
            throw PeError("damaged resources: an empty name");
        // The length counts UTF-16 units, not bytes, hence the doubling.
        Need(uint64_t(at) + 2, 2u * length, "a name");
        for (uint16_t i = 0; i < length; ++i)
            id.name.push_back(char16_t(Read16(uint64_t(at) + 2 + 2u * i)));
        return id;
    }

    // Level 0 holds types, 1 names and 2 languages. path carries the type and name of the current
    // branch down to the leaves; each entry overwrites its level's field, and a leaf copies both
    // into its resource.
    void Directory(uint32_t offset, int level, Resource& path, std::vector<Resource>& out)
    {
        // Besides stopping loops, this keeps shared subdirectories from multiplying the output.
        // The set is never cleared, so a reader serves for one walk.
        if (!m_visited.insert(offset).second)
            throw PeError("damaged resources: a directory is reached twice");
        Need(offset, 16, "a directory");
        uint32_t named = Read16(uint64_t(offset) + 12);
        uint32_t numbered = Read16(uint64_t(offset) + 14);
        Need(uint64_t(offset) + 16, 8ull * (named + numbered), "a directory's entries");
        for (uint32_t i = 0; i < named + numbered; ++i) {
            uint64_t entry = uint64_t(offset) + 16 + 8ull * i;
            ResourceId id = Id(Read32(entry), i < named);
            uint32_t target = Read32(entry + 4);
            if (level < 2) {
                if (!(target & kHighBit))
                    throw PeError("damaged resources: data where a directory of names or languages belongs");
                (level == 0 ? path.type : path.name) = id;
                Directory(target & ~kHighBit, level + 1, path, out);
                continue;
            }
            if (target & kHighBit)
                throw PeError("damaged resources: more than three levels of directories");
            if (!id.name.empty())
                throw PeError("damaged resources: a language given by name");
            Need(target, 16, "a data entry");
            uint32_t rva = Read32(target);
            uint32_t size = Read32(uint64_t(target) + 4);
            // A data entry gives an address in the image, not an offset in the section. With m_rva
            // 0x5000, the address 0x5040 means offset 0x40; a smaller address would wrap in the
            // unsigned subtraction below.
            if (rva < m_rva)
                throw PeError("damaged resources: a resource's data lies outside the resource section");
            Need(uint64_t(rva - m_rva), size, "a resource's data");
            Resource resource;
            resource.type = path.type;
            resource.name = path.name;
            resource.language = id.id;
            resource.codePage = Read32(uint64_t(target) + 8);
            resource.data = m_section.substr(rva - m_rva, size);
            out.push_back(std::move(resource));
        }
    }

private:
    const std::string& m_section;
    uint32_t m_rva;
    std::set<uint32_t> m_visited;
};

bool KeyLess(const Resource& a, const Resource& b)
{
    if (!(a.type == b.type))
        return a.type < b.type;
    if (!(a.name == b.name))
        return a.name < b.name;
    return a.language < b.language;
}

// Code page and data are left out: two resources that differ only in these still collide.
bool SameKey(const Resource& a, const Resource& b)
{
    return a.type == b.type && a.name == b.name && a.language == b.language;
}

// Rounds up to a multiple of alignment: with 8, 13 becomes 16 and 16 stays 16.
size_t Align(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// A directory of the section: the types, then the names of each type,
// then the languages of each name.
struct DirectoryNode {
    ResourceId id;
    // For a type these index SectionLayout's names; for a name they index the resource list.
    std::vector<size_t> children; // nodes, or resources at the last level
};

// Where everything of the section goes: the directories, the data
// entries, the name strings and the data, in that order.
struct SectionLayout {
    std::vector<DirectoryNode> types, names;
    // Offsets from the section's start, parallel to types, names and the resource list
    // respectively.
    std::vector<size_t> typeAt, nameAt, dataAt;
    size_t entriesAt = 0;
    std::map<std::u16string, size_t> stringAt;
    size_t size = 0;
};

// Groups the resources first, then hands out offsets in a single running count. The input must be
// sorted by KeyLess: a type that turned up again later would get a second directory.
SectionLayout LayOut(const std::vector<Resource>& resources)
{
    SectionLayout layout;
    std::vector<DirectoryNode>& types = layout.types;
    std::vector<DirectoryNode>& names = layout.names;
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        if (types.empty() || !(types.back().id == r.type)) {
            types.push_back({r.type, {}});
        }
        // The type is compared too, because the same name under another type needs its own
        // directory of languages.
        if (i == 0 || !(resources[i - 1].type == r.type) || !(resources[i - 1].name == r.name)) {
            types.back().children.push_back(names.size());
            names.push_back({r.name, {}});
        }
        names.back().children.push_back(i);
    }

    // Each directory takes a 16-byte header and 8 bytes per entry. One resource with numbered ids
    // puts the root at 0, its type at 24, its name at 48, the data entry at 72 and the data at 88.
    size_t offset = 16 + 8 * types.size();
    for (const DirectoryNode& type : types) {
        layout.typeAt.push_back(offset);
        offset += 16 + 8 * type.children.size();
    }
    for (const DirectoryNode& name : names) {
        layout.nameAt.push_back(offset);
        offset += 16 + 8 * name.children.size();
    }
    layout.entriesAt = offset;
    offset += 16 * resources.size();
    auto addString = [&](const ResourceId& id) {
        // emplace succeeds only for a name not seen before, so equal names share one string and
        // space is added once: 2 bytes of length and 2 per unit.
        if (!id.name.empty() && layout.stringAt.emplace(id.name, offset).second)
            offset += 2 + 2 * id.name.size();
    };
    for (const DirectoryNode& type : types)
        addString(type.id);
    for (const DirectoryNode& name : names)
        addString(name.id);
    for (const Resource& r : resources) {
        offset = Align(offset, 8);
        layout.dataAt.push_back(offset);
        offset += r.data.size();
    }
    layout.size = Align(offset, 8);
    return layout;
}

// ids and targets run in parallel, with named ids first, since the header gives only the two
// counts. The header's first 12 bytes are not written and keep the buffer's zeros.
void PutDirectory(std::string& out, size_t at, const std::vector<ResourceId>& ids, const std::vector<uint32_t>& targets,
                  const std::map<std::u16string, size_t>& stringAt)
{
    uint16_t named = 0;
    for (const ResourceId& id : ids)
        named += id.name.empty() ? 0 : 1;
    Store16(out, at + 12, named);
    Store16(out, at + 14, uint16_t(ids.size() - named));
    for (size_t i = 0; i < ids.size(); ++i) {
        size_t entry = at + 16 + 8 * i;
        Store32(out, entry, ids[i].name.empty() ? ids[i].id : uint32_t(stringAt.at(ids[i].name)) | kHighBit);
        Store32(out, entry + 4, targets[i]);
    }
}

} // namespace

bool ResourceId::operator<(const ResourceId& other) const
{
    // Named entries come first in a directory, then the numbered ones.
    bool named = !name.empty(), otherNamed = !other.name.empty();
    if (named != otherNamed)
        return named;
    return named ? name < other.name : id < other.id;
}

bool Resource::operator==(const Resource& other) const
{
    return SameKey(*this, other) && codePage == other.codePage && data == other.data;
}

ResourceTree ResourceTree::Parse(const std::string& section, uint32_t sectionRva)
{
    ResourceTree tree;
    SectionReader reader(section, sectionRva);
    Resource path;
    reader.Directory(0, 0, path, tree.m_resources);
    // Sorting brings equal keys together, so the loop below need only compare neighbours.
    std::stable_sort(tree.m_resources.begin(), tree.m_resources.end(), KeyLess);
    for (size_t i = 1; i < tree.m_resources.size(); ++i)
        if (SameKey(tree.m_resources[i - 1], tree.m_resources[i]))
            throw PeError("damaged resources: one type, name and language twice");
    return tree;
}

// Works from the root down: types, names, languages, then data entries with their data, and the
// strings last. An empty list gives just the root's header, 16 zero bytes.
std::string ResourceTree::Serialize(uint32_t sectionRva) const
{
    SectionLayout layout = LayOut(m_resources);
    std::string out(layout.size, '\0');
    const std::vector<DirectoryNode>& types = layout.types;
    const std::vector<DirectoryNode>& names = layout.names;
    std::vector<ResourceId> ids;
    std::vector<uint32_t> targets;
    for (size_t t = 0; t < types.size(); ++t) {
        ids.push_back(types[t].id);
        targets.push_back(uint32_t(layout.typeAt[t]) | kHighBit);
    }
    PutDirectory(out, 0, ids, targets, layout.stringAt);
    for (size_t t = 0; t < types.size(); ++t) {
        ids.clear();
        targets.clear();
        for (size_t n : types[t].children) {
            ids.push_back(names[n].id);
            targets.push_back(uint32_t(layout.nameAt[n]) | kHighBit);
        }
        PutDirectory(out, layout.typeAt[t], ids, targets, layout.stringAt);
    }
    for (size_t n = 0; n < names.size(); ++n) {
        ids.clear();
        targets.clear();
        for (size_t i : names[n].children) {
            ResourceId language;
            language.id = m_resources[i].language;
            ids.push_back(language);
            // Without the high bit the target is a data entry, which ends the descent; the entry's
            // index equals the resource's.
            targets.push_back(uint32_t(layout.entriesAt + 16 * i));
        }
        PutDirectory(out, layout.nameAt[n], ids, targets, layout.stringAt);
    }
    for (size_t i = 0; i < m_resources.size(); ++i) {
        size_t entry = layout.entriesAt + 16 * i;
        // Directory targets are section offsets, but this is an image address, so the bytes are
        // valid only at sectionRva.
        Store32(out, entry, sectionRva + uint32_t(layout.dataAt[i]));
        Store32(out, entry + 4, uint32_t(m_resources[i].data.size()));
        Store32(out, entry + 8, m_resources[i].codePage);
        // Replaces exactly as many bytes as it inserts, so the buffer keeps its length and later
        // offsets hold.
        out.replace(layout.dataAt[i], m_resources[i].data.size(), m_resources[i].data);
    }
    for (const auto& [name, at] : layout.stringAt) {
        Store16(out, at, uint16_t(name.size()));
        for (size_t i = 0; i < name.size(); ++i)
            Store16(out, at + 2 + 2 * i, uint16_t(name[i]));
    }
    return out;
}

// The pointers lead into m_resources, so a later Set or RemoveType can invalidate them.
std::vector<const Resource*> ResourceTree::OfType(uint16_t type) const
{
    std::vector<const Resource*> found;
    for (const Resource& r : m_resources)
        if (r.type.name.empty() && r.type.id == type)
            found.push_back(&r);
    return found;
}

void ResourceTree::RemoveType(uint16_t type)
{
    m_resources.erase(std::remove_if(m_resources.begin(), m_resources.end(),
                                     [&](const Resource& r) { return r.type.name.empty() && r.type.id == type; }),
                      m_resources.end());
}

// lower_bound finds either the resource with the same key or the place where a new one keeps the
// order.
void ResourceTree::Set(Resource resource)
{
    auto at = std::lower_bound(m_resources.begin(), m_resources.end(), resource, KeyLess);
    if (at != m_resources.end() && SameKey(*at, resource))
        *at = std::move(resource);
    else
        m_resources.insert(at, std::move(resource));
}

} // namespace pack
