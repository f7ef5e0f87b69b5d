// SPDX-License-Identifier: Zlib
#include "VersionInfo.h"

#include <cstdio>
#include <stdexcept>

#include "LittleEndian.h"

namespace pack {
namespace {

// Builds the bytes of a version resource from a VersionInfo and reads such bytes back. The
// resource is a tree of nodes that each start with their own length. Building therefore runs from
// the leaves up, as Node needs finished children to know its size, while parsing runs from the
// root down, with NodeReader holding each child within its parent. Text is UTF-8 in VersionInfo
// and zero-terminated UTF-16 in the resource; Wide and Narrow convert between them.
const uint32_t kFixedSignature = 0xFEEF04BD;

// Counts from the start of out, which also aligns within the whole resource because every nested
// node is itself placed at a multiple of 4.
void Pad4(std::string& out)
{
    while (out.size() % 4)
        out += '\0';
}

void AddText(std::string& out, const std::u16string& text)
{
    for (char16_t c : text)
        Append16(out, uint16_t(c));
    Append16(out, 0);
}

std::u16string Wide(const std::string& text)
{
    std::u16string wide;
    if (!Utf8ToUtf16(text, wide))
        throw std::runtime_error("version text is not UTF-8: " + text);
    return wide;
}

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A high half followed by a low half makes one code point, and the ++i below consumes the
        // low half: D83D DE00 gives 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        AppendUtf8(out, c);
    }
    return out;
}

// One node: wLength, wValueLength, wType, the key, the value, the
// children, each part beginning at a multiple of 4.
std::string Node(const std::string& key, uint16_t type, const std::string& value, uint16_t valueLength,
                 const std::vector<std::string>& children)
{
    // Room for the three 16-bit header fields, filled in at the end when the total length is
    // known.
    std::string out(6, '\0');
    AddText(out, Wide(key));
    Pad4(out);
    out += value;
    for (const std::string& child : children) {
        // Padding goes before a child, so a node's length leaves out any padding between it and
        // its next sibling.
        Pad4(out);
        out += child;
    }
    if (out.size() > 0xFFFF)
        throw std::runtime_error("the version resource is too large");
    out[0] = char(out.size() & 0xFF);
    out[1] = char(out.size() >> 8);
    out[2] = char(valueLength & 0xFF);
    out[3] = char(valueLength >> 8);
    // The callers pass 0 for binary or 1 for text, so the high byte stays zero.
    out[4] = char(type);
    return out;
}

struct Parsed {
    std::u16string key;
    size_t valueAt = 0;  // offset of the value in the data
    size_t end = 0;      // end of the node
    uint16_t valueLength = 0;
    uint16_t type = 0;
};

class NodeReader {
public:
    // Keeps a reference, not a copy: data must outlive the reader.
    explicit NodeReader(const std::string& data) : m_data(data) {}

    uint16_t Get16(size_t at) const
    {
        if (at + 2 > m_data.size())
            throw std::runtime_error("damaged version resource");
        return Read16(m_data, at);
    }
    uint32_t Get32(size_t at) const { return uint32_t(Get16(at)) | uint32_t(Get16(at + 2)) << 16; }

    // The node at at, inside [at, limit).
    Parsed Read(size_t at, size_t limit) const
    {
        Parsed node;
        uint16_t length = Get16(at);
        // Six bytes are the header alone. This minimum also makes Children move forward with each
        // node, so its loop ends.
        if (length < 6 || at + length > limit)
            throw std::runtime_error("damaged version resource: a block's length");
        node.end = at + length;
        node.valueLength = Get16(at + 2);
        node.type = Get16(at + 4);
        size_t p = at + 6;
        for (;;) {
            if (p + 2 > node.end)
                throw std::runtime_error("damaged version resource: a key without its end");
            uint16_t c = Get16(p);
            p += 2;
            if (c == 0)
                break;
            node.key.push_back(char16_t(c));
        }
        // Rounds up from the start of the data: a 15-character key at offset 0 ends at 38, so the
        // value is at 40. For a node without a value this can lie past node.end, so readers of the
        // value must check against the end.
        node.valueAt = (p + 3) / 4 * 4;
        return node;
    }

    // The children of node: the nodes after its value.
    std::vector<Parsed> Children(const Parsed& node, size_t valueBytes) const
    {
        std::vector<Parsed> children;
        // The caller gives the value's size in bytes because valueLength has no single unit: bytes
        // for binary values, UTF-16 units for the strings built here.
        size_t p = (node.valueAt + valueBytes + 3) / 4 * 4;
        // Fewer than six bytes left cannot hold a header and count as the end, not as damage.
        while (p + 6 <= node.end) {
            Parsed child = Read(p, node.end);
            children.push_back(child);
            p = (child.end + 3) / 4 * 4;
        }
        return children;
    }

    // A text value: UTF-16 up to its terminator or the node's end.
    std::u16string Text(const Parsed& node) const
    {
        std::u16string text;
        // Bounded by the node's end and not by valueLength, so the unit of that field does not
        // matter; a missing value gives an empty text.
        for (size_t p = node.valueAt; p + 2 <= node.end; p += 2) {
            uint16_t c = Get16(p);
            if (c == 0)
                break;
            text.push_back(char16_t(c));
        }
        return text;
    }

private:
    const std::string& m_data;
};

} // namespace

const std::string* VersionInfo::Find(const std::string& key) const
{
    // Compares keys exactly and takes the first match. The pointer leads into strings, so adding a
    // string may invalidate it.
    for (const auto& entry : strings)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

void VersionInfo::Set(const std::string& key, const std::string& value)
{
    for (auto& entry : strings)
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    strings.emplace_back(key, value);
}

std::string VersionText(const uint16_t version[4])
{
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) + "." +
           std::to_string(version[3]);
}

std::string BuildVersionResource(const VersionInfo& info)
{
    std::string fixed;
    Append32(fixed, kFixedSignature);
    Append32(fixed, 0x00010000);
    Append32(fixed, uint32_t(info.fileVersion[0]) << 16 | info.fileVersion[1]);
    Append32(fixed, uint32_t(info.fileVersion[2]) << 16 | info.fileVersion[3]);
    Append32(fixed, uint32_t(info.productVersion[0]) << 16 | info.productVersion[1]);
    Append32(fixed, uint32_t(info.productVersion[2]) << 16 | info.productVersion[3]);
    Append32(fixed, info.fileFlagsMask);
    Append32(fixed, info.fileFlags);
    Append32(fixed, info.fileOs);
    Append32(fixed, info.fileType);
    Append32(fixed, info.fileSubtype);
    Append32(fixed, info.fileDateMs);
    Append32(fixed, info.fileDateLs);

    std::vector<std::string> strings;
    for (const auto& [key, value] : info.strings) {
        std::string text;
        std::u16string wide = Wide(value);
        AddText(text, wide);
        // Counts UTF-16 units with the terminator: "1.0" gives 4 for 8 bytes. A text too long for
        // the cast also exceeds Node's size limit, which throws.
        strings.push_back(Node(key, 1, text, uint16_t(wide.size() + 1), {}));
    }
    char tableKey[9];
    // Language 0x0409 and code page 1200 give "040904B0", eight digits that with the terminator
    // fill the array.
    std::snprintf(tableKey, sizeof tableKey, "%04X%04X", info.language, info.codePage);
    std::string table = Node(tableKey, 1, "", 0, strings);
    std::string stringInfo = Node("StringFileInfo", 1, "", 0, {table});
    std::string translation;
    // The same pair as in the table's key, here as two binary words, hence type 0 and a length of
    // 4 bytes.
    Append16(translation, info.language);
    Append16(translation, info.codePage);
    std::string var = Node("Translation", 0, translation, 4, {});
    std::string varInfo = Node("VarFileInfo", 1, "", 0, {var});
    return Node("VS_VERSION_INFO", 0, fixed, uint16_t(fixed.size()), {stringInfo, varInfo});
}

VersionInfo ParseVersionResource(const std::string& data)
{
    NodeReader reader(data);
    Parsed root = reader.Read(0, data.size());
    if (root.key != u"VS_VERSION_INFO")
        throw std::runtime_error("damaged version resource: no VS_VERSION_INFO");
    VersionInfo info;
    size_t fixedBytes = root.valueLength;
    if (fixedBytes != 0) {
        // The fixed part is 13 fields of 4 bytes. A longer one is accepted: its first 52 bytes are
        // read, and the children are sought after its full length.
        if (fixedBytes < 52 || root.valueAt + 52 > root.end || reader.Get32(root.valueAt) != kFixedSignature)
            throw std::runtime_error("damaged version resource: the fixed part");
        size_t f = root.valueAt;
        uint32_t v[4] = {reader.Get32(f + 8), reader.Get32(f + 12), reader.Get32(f + 16), reader.Get32(f + 20)};
        // The first two words hold the file version, the next two the product version: i = 1 fills
        // elements 2 and 3 from v[1] and v[3].
        for (int i = 0; i < 2; ++i) {
            info.fileVersion[2 * i] = uint16_t(v[i] >> 16);
            info.fileVersion[2 * i + 1] = uint16_t(v[i] & 0xFFFF);
            info.productVersion[2 * i] = uint16_t(v[2 + i] >> 16);
            info.productVersion[2 * i + 1] = uint16_t(v[2 + i] & 0xFFFF);
        }
        info.fileFlagsMask = reader.Get32(f + 24);
        info.fileFlags = reader.Get32(f + 28);
        info.fileOs = reader.Get32(f + 32);
        info.fileType = reader.Get32(f + 36);
        info.fileSubtype = reader.Get32(f + 40);
        info.fileDateMs = reader.Get32(f + 44);
        info.fileDateLs = reader.Get32(f + 48);
    }
    bool haveTable = false;
    // Other blocks are passed over, VarFileInfo among them: language and code page come from the
    // string table's key.
    for (const Parsed& block : reader.Children(root, fixedBytes)) {
        if (block.key == u"StringFileInfo") {
            for (const Parsed& table : reader.Children(block, 0)) {
                // The flag outlives the block, so tables in a later StringFileInfo are skipped
                // too.
                if (haveTable)
                    break;
                haveTable = true;
                std::string key = Narrow(table.key);
                unsigned language = 0, codePage = 0;
                // A key that does not match leaves the default language and code page, and the
                // table's strings are still read.
                if (key.size() == 8 && std::sscanf(key.c_str(), "%4x%4x", &language, &codePage) == 2) {
                    info.language = uint16_t(language);
                    info.codePage = uint16_t(codePage);
                }
                // Appends without Set, so repeated keys are kept in their order and Find returns
                // the first.
                for (const Parsed& entry : reader.Children(table, 0))
                    info.strings.emplace_back(Narrow(entry.key), Narrow(reader.Text(entry)));
            }
        }
    }
    return info;
}

} // namespace pack
