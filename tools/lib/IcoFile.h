// SPDX-License-Identifier: Zlib
// IcoFile: the images of an .ico file, and the icon group resource that
// names them in a Windows program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pack {

struct IconImage {
    uint8_t width = 0;  // 0: 256
    uint8_t height = 0; // 0: 256
    uint8_t colorCount = 0;
    uint8_t reserved = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    std::string data;   // a PNG, or a BITMAPINFOHEADER and its bits
};

// The images of an .ico file; throws std::runtime_error with the reason
// for a damaged one (bad header, no image, an image outside the file or
// neither a PNG nor a bitmap).
std::vector<IconImage> ParseIco(const std::string& file);

// The group resource (RT_GROUP_ICON) for images stored as RT_ICON
// resources firstId, firstId + 1, ...
std::string BuildIconGroup(const std::vector<IconImage>& images, uint16_t firstId);

struct IconGroupEntry {
    unsigned width = 0;  // in pixels, 256 for a 0 in the entry
    unsigned height = 0;
    uint16_t bitCount = 0;
    uint32_t size = 0;
    uint16_t id = 0;
};

// The entries of a group resource; throws std::runtime_error when damaged.
std::vector<IconGroupEntry> ParseIconGroup(const std::string& group);

} // namespace pack
