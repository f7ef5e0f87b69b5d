// SPDX-License-Identifier: Zlib
#include "IcoFile.h"

#include <stdexcept>

#include "LittleEndian.h"

namespace pack {
namespace {

std::runtime_error Damaged(const std::string& why)
{
    return std::runtime_error("not a usable .ico file: " + why);
}

const size_t kMaxImages = 256;

} // namespace

std::vector<IconImage> ParseIco(const std::string& file)
{
    if (file.size() < 6 || Read16(file, 0) != 0 || Read16(file, 2) != 1)
        throw Damaged("no icon header (an .ico begins with 0, 1 and the number of images)");
    size_t count = Read16(file, 4);
    if (count == 0)
        throw Damaged("it holds no image");
    if (count > kMaxImages)
        throw Damaged("more than " + std::to_string(kMaxImages) + " images");
    // Guarantees that the entry reads in the loop stay in bounds: two images need 6 + 32 = 38
    // bytes.
    if (file.size() < 6 + 16 * count)
        throw Damaged("the image directory is cut short");
    std::vector<IconImage> images;
    for (size_t i = 0; i < count; ++i) {
        size_t entry = 6 + 16 * i;
        IconImage image;
        image.width = uint8_t(file[entry]);
        image.height = uint8_t(file[entry + 1]);
        image.colorCount = uint8_t(file[entry + 2]);
        image.reserved = uint8_t(file[entry + 3]);
        image.planes = Read16(file, entry + 4);
        image.bitCount = Read16(file, entry + 6);
        uint32_t size = Read32(file, entry + 8);
        uint32_t offset = Read32(file, entry + 12);
        std::string which = "image " + std::to_string(i + 1);
        if (size == 0)
            throw Damaged(which + " is empty");
        // The data may not overlap the directory. Testing offset against the file size first keeps
        // the subtraction from wrapping, and not adding offset and size avoids a 32-bit overflow.
        if (offset < 6 + 16 * count || offset > file.size() || size > file.size() - offset)
            throw Damaged(which + " lies outside the file");
        image.data = file.substr(offset, size);
        bool png = image.data.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0;
        // The size test must come first, as Read32 does no bounds check. The value 40 is the
        // header's own size field.
        bool bitmap = size >= 40 && Read32(image.data, 0) == 40;
        if (!png && !bitmap)
            throw Damaged(which + " is neither a PNG nor a bitmap");
        images.push_back(std::move(image));
    }
    return images;
}

std::string BuildIconGroup(const std::vector<IconImage>& images, uint16_t firstId)
{
    std::string out;
    Append16(out, 0);
    Append16(out, 1);
    Append16(out, uint16_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = images[i];
        out += char(image.width);
        out += char(image.height);
        out += char(image.colorCount);
        out += char(image.reserved);
        Append16(out, image.planes);
        Append16(out, image.bitCount);
        Append32(out, uint32_t(image.data.size()));
        // Ids follow the order of images: with firstId 5, three images get 5, 6 and 7. The RT_ICON
        // resources must be stored in that same order.
        Append16(out, uint16_t(firstId + i));
    }
    return out;
}

std::vector<IconGroupEntry> ParseIconGroup(const std::string& group)
{
    if (group.size() < 6 || Read16(group, 2) != 1)
        throw std::runtime_error("damaged icon group");
    size_t count = Read16(group, 4);
    if (group.size() < 6 + 14 * count)
        throw std::runtime_error("damaged icon group: cut short");
    std::vector<IconGroupEntry> entries;
    for (size_t i = 0; i < count; ++i) {
        size_t at = 6 + 14 * i;
        IconGroupEntry entry;
        // One byte cannot hold 256, so the format writes it as 0.
        entry.width = uint8_t(group[at]) ? uint8_t(group[at]) : 256;
        entry.height = uint8_t(group[at + 1]) ? uint8_t(group[at + 1]) : 256;
        entry.bitCount = Read16(group, at + 6);
        entry.size = Read32(group, at + 8);
        entry.id = Read16(group, at + 12);
        entries.push_back(entry);
    }
    return entries;
}

} // namespace pack
