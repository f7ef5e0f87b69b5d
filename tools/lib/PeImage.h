// SPDX-License-Identifier: Zlib
// PeImage: a 32-bit Windows program (PE32) read into memory, whose resource
// section can be replaced. Only an image that can be rewritten exactly is
// accepted: the resource section is the last one, or followed only by the
// base relocations (which are moved behind it); no certificate table, no
// symbol table and nothing behind the sections.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pack {

// An image that is not a PE32 program or that cannot be rewritten exactly.
class PeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PeSection {
    char name[9] = {};
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
    uint32_t characteristics = 0;
};

// Whether data begins like a Windows program ("MZ").
bool LooksLikePe(const std::string& data);

class PeImage {
public:
    // Reads image; what follows the last section is kept as the overlay.
    // Throws PeError for anything but a PE32 program for Intel 80386 with
    // a readable section table.
    explicit PeImage(std::string image);

    const std::string& Bytes() const { return m_image; }

    // The resource section's bytes (its raw data) and its address; throws
    // PeError when the image has no resource section.
    std::string ResourceSection() const;
    uint32_t ResourceRva() const;

    // Checks that the resource section can be replaced; throws PeError
    // with the reason when not.
    void CheckRewritable() const;

    // Replaces the resource section with resources (laid out for
    // ResourceRva()), moves the base relocations behind it, and brings
    // the headers up to date: section table, data directories,
    // SizeOfImage, SizeOfInitializedData and the checksum.
    void ReplaceResources(const std::string& resources);

    // The number of bytes of a file that hold the image: its headers and
    // sections, without what is appended (a package tail). head is the
    // file's first bytes, at least its headers; throws PeError.
    static uint64_t ImageExtent(const std::string& head);

    // The checksum of image as the loader computes it (the checksum
    // field itself counted as zero).
    static uint32_t Checksum(const std::string& image, uint32_t checksumOffset);

private:
    PeImage(std::string image, bool whole);
    uint32_t Read32(size_t offset) const;
    uint16_t Read16(size_t offset) const;
    void Write32(size_t offset, uint32_t value);
    int FindSection(uint32_t rva) const;
    void ReadHeaders();

    std::string m_image;
    uint32_t m_peOffset = 0;
    uint32_t m_optionalOffset = 0;
    uint32_t m_sectionTable = 0;
    uint32_t m_directoryCount = 0;
    uint32_t m_sectionAlignment = 0;
    uint32_t m_fileAlignment = 0;
    uint32_t m_headersSize = 0;
    uint64_t m_sectionsEnd = 0; // end of the last section's raw data
    int m_sectionCount = 0;
    PeSection m_sections[96];
};

} // namespace pack
