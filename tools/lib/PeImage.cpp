// SPDX-License-Identifier: Zlib
#include "PeImage.h"

#include <cstring>

namespace pack {
namespace {

// The directory constants are indexes into the optional header's data directories. Each entry has
// 8 bytes, an address and then a size, and the table starts at offset 96 of the optional header,
// so entry 2 is at 112.
const uint32_t kResourceDirectory = 2;
const uint32_t kCertificateDirectory = 4;
const uint32_t kRelocationDirectory = 5;
const uint32_t kInitializedData = 0x00000040;
// ReadHeaders refuses a larger section count, which bounds each loop over m_sections.
const int kMaxSections = 96;

// The sum is made in 64 bits, so a value near 4 GiB is refused instead of wrapping. 0x1234 with
// alignment 0x200 gives 0x1400. The alignment must not be 0; ReadHeaders ensures that for both
// alignments of the image.
uint32_t AlignUp(uint64_t value, uint32_t alignment)
{
    uint64_t aligned = (value + alignment - 1) / alignment * alignment;
    if (aligned > 0xFFFFFFFFu)
        throw PeError("the image would exceed 4 GiB");
    return uint32_t(aligned);
}

// A power of two has a single bit set, which value - 1 clears: 0x1000 & 0xFFF is 0, but 0x1800 &
// 0x17FF is 0x1000. Zero is refused separately, since the bit test alone would accept it.
bool PowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

bool LooksLikePe(const std::string& data)
{
    return data.size() >= 2 && data[0] == 'M' && data[1] == 'Z';
}

// Built from unsigned bytes, so neither the host's byte order nor the offset's alignment matters.
// The range is not checked here: callers pass offsets that the checks in ReadHeaders have covered.
uint32_t PeImage::Read32(size_t offset) const
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_image.data()) + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t PeImage::Read16(size_t offset) const
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_image.data()) + offset;
    return uint16_t(p[0] | p[1] << 8);
}

void PeImage::Write32(size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        m_image[offset + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

// Each check makes the reads after it possible, so their order matters: first the 64-byte MZ
// header, then the PE header, the directories and the section table. The sections themselves may
// reach beyond the data; that is left to the constructor.
void PeImage::ReadHeaders()
{
    const size_t size = m_image.size();
    if (!LooksLikePe(m_image) || size < 64)
        throw PeError("not a Windows program (no MZ header)");
    m_peOffset = Read32(0x3C);
    // The 24 bytes are the signature and the file header, the 96 bytes are the optional header up
    // to its data directories. The sum is made in 64 bits because the offset comes from the file
    // and could wrap.
    if (uint64_t(m_peOffset) + 24 + 96 > size || std::memcmp(m_image.data() + m_peOffset, "PE\0\0", 4) != 0)
        throw PeError("not a Windows program (no PE header)");
    if (Read16(m_peOffset + 4) != 0x014C)
        throw PeError("not a program for Intel 80386 (PE32)");
    m_sectionCount = Read16(m_peOffset + 6);
    uint32_t optionalSize = Read16(m_peOffset + 20);
    m_optionalOffset = m_peOffset + 24;
    if (optionalSize < 96 || Read16(m_optionalOffset) != 0x010B)
        throw PeError("not a 32-bit Windows program (PE32 optional header)");
    m_directoryCount = Read32(m_optionalOffset + 92);
    // The count is limited to 16 first, so the multiplication cannot overflow; 16 directories need
    // 96 + 128 = 224 bytes.
    if (m_directoryCount > 16 || 96 + 8 * m_directoryCount > optionalSize)
        throw PeError("unexpected layout: the data directories do not fit the optional header");
    m_sectionTable = m_optionalOffset + optionalSize;
    if (m_sectionCount < 1 || m_sectionCount > kMaxSections ||
        uint64_t(m_sectionTable) + 40u * uint64_t(m_sectionCount) > size)
        throw PeError("unexpected layout: the section table is missing or damaged");
    m_sectionAlignment = Read32(m_optionalOffset + 32);
    m_fileAlignment = Read32(m_optionalOffset + 36);
    m_headersSize = Read32(m_optionalOffset + 60);
    if (!PowerOfTwo(m_sectionAlignment) || !PowerOfTwo(m_fileAlignment) || m_fileAlignment > m_sectionAlignment)
        throw PeError("unexpected layout: section or file alignment");
    if (m_headersSize < m_sectionTable + 40u * uint32_t(m_sectionCount))
        throw PeError("unexpected layout: SizeOfHeaders does not cover the section table");

    // Starting from the headers' size gives a sensible end even when no section has file data.
    m_sectionsEnd = m_headersSize;
    for (int i = 0; i < m_sectionCount; ++i) {
        size_t at = m_sectionTable + 40u * unsigned(i);
        PeSection& section = m_sections[i];
        std::memcpy(section.name, m_image.data() + at, 8);
        // A name of exactly 8 characters has no terminator in the file, so one is added for use in
        // messages.
        section.name[8] = '\0';
        section.virtualSize = Read32(at + 8);
        section.virtualAddress = Read32(at + 12);
        section.rawSize = Read32(at + 16);
        section.rawOffset = Read32(at + 20);
        section.characteristics = Read32(at + 36);
        // A section without file data, such as zero-initialised memory, takes no part in the end
        // of the file, whatever its offset field says.
        if (section.rawSize != 0) {
            uint64_t end = uint64_t(section.rawOffset) + section.rawSize;
            if (end > m_sectionsEnd)
                m_sectionsEnd = end;
        }
    }
}

PeImage::PeImage(std::string image) : PeImage(std::move(image), true)
{
}

PeImage::PeImage(std::string image, bool whole) : m_image(std::move(image))
{
    ReadHeaders();
    // Without this check an image that holds just the headers is accepted, which is what
    // ImageExtent relies on.
    if (whole && m_sectionsEnd > m_image.size())
        throw PeError("the image is cut short: its sections reach beyond the end of the file");
}

// The beginning of a file is enough, as long as it covers the headers and the section table. With
// headers of 0x400 bytes and one section of 0x600 bytes at 0x400 the result is 0xA00, even if head
// ends at 0x400.
uint64_t PeImage::ImageExtent(const std::string& head)
{
    return PeImage(head, false).m_sectionsEnd;
}

int PeImage::FindSection(uint32_t rva) const
{
    for (int i = 0; i < m_sectionCount; ++i) {
        const PeSection& s = m_sections[i];
        // The larger of the two sizes counts, since either may exceed the other through padding or
        // zero-filled memory. The address is compared before the subtraction, which therefore
        // cannot wrap.
        uint32_t span = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
        if (rva >= s.virtualAddress && rva - s.virtualAddress < span)
            return i;
    }
    return -1;
}

uint32_t PeImage::ResourceRva() const
{
    // An image with too few directories is treated like one whose resource entry is 0.
    uint32_t rva = m_directoryCount > kResourceDirectory ? Read32(m_optionalOffset + 96 + 8 * kResourceDirectory) : 0;
    if (rva == 0)
        throw PeError("has no resources: give the Windows stub, which has its own icon, version and manifest");
    return rva;
}

std::string PeImage::ResourceSection() const
{
    uint32_t rva = ResourceRva();
    int index = FindSection(rva);
    if (index < 0 || m_sections[index].virtualAddress != rva)
        throw PeError("unexpected layout: the resources do not begin a section of their own");
    const PeSection& s = m_sections[index];
    // The smaller size leaves out the padding at the end of the file data: a virtual size of
    // 0x1234 with 0x1400 raw bytes gives 0x1234 bytes. A virtual size of 0 says nothing, so the
    // raw size is used.
    uint32_t raw = s.rawSize < s.virtualSize || s.virtualSize == 0 ? s.rawSize : s.virtualSize;
    return m_image.substr(s.rawOffset, raw);
}

// ReplaceResources changes the resource section, the section behind it and a few header fields.
// Everything refused here would need further changes or would be lost in the rewrite.
void PeImage::CheckRewritable() const
{
    if (m_directoryCount > kCertificateDirectory &&
        (Read32(m_optionalOffset + 96 + 8 * kCertificateDirectory) != 0 ||
         Read32(m_optionalOffset + 96 + 8 * kCertificateDirectory + 4) != 0))
        throw PeError("is signed (it has a certificate table): change its resources first, then sign the package");
    // These are the symbol table's file offset and symbol count in the file header.
    // ReplaceResources does not adjust them.
    if (Read32(m_peOffset + 12) != 0 || Read32(m_peOffset + 16) != 0)
        throw PeError("unexpected layout: a symbol table follows the sections (strip the program)");
    uint32_t rva = ResourceRva();
    int index = FindSection(rva);
    // The whole section is replaced, so the resources have to begin it.
    if (index < 0 || m_sections[index].virtualAddress != rva)
        throw PeError("unexpected layout: the resources do not begin a section of their own");

    // Behind the resources: nothing, or the base relocations alone.
    int last = m_sectionCount - 1;
    if (index < last - 1)
        throw PeError(std::string("unexpected layout: the resource section is followed by ") +
                      m_sections[index + 1].name + " and more");
    if (index == last - 1) {
        uint32_t relocRva =
            m_directoryCount > kRelocationDirectory ? Read32(m_optionalOffset + 96 + 8 * kRelocationDirectory) : 0;
        uint32_t relocSize =
            m_directoryCount > kRelocationDirectory ? Read32(m_optionalOffset + 96 + 8 * kRelocationDirectory + 4) : 0;
        const PeSection& r = m_sections[last];
        // Base relocations name the pages they patch, not their own place, so their section can be
        // moved without changing its contents.
        if (relocRva != r.virtualAddress || relocSize > r.virtualSize)
            throw PeError(std::string("unexpected layout: the resource section is followed by ") + r.name +
                          ", which is not the base relocations");
    }
    // Every section's raw data lies in order, the moved ones at the end
    // (the linker may leave the padding out of a raw size).
    for (int i = index; i <= last; ++i) {
        const PeSection& s = m_sections[i];
        // With file alignment 0x200, a section at 0x800 with 0x345 raw bytes must be followed by
        // one at 0xC00. The new offsets are worked out under the same rule.
        if (s.rawSize == 0 || s.rawOffset % m_fileAlignment != 0 ||
            (i > index && s.rawOffset != AlignUp(uint64_t(m_sections[i - 1].rawOffset) + m_sections[i - 1].rawSize,
                                                 m_fileAlignment)))
            throw PeError("unexpected layout: the last sections' file data is not contiguous and aligned");
        // This also ties the resource section to the one before it, so the image has no gap in
        // memory from there on.
        if (i > 0 && s.virtualAddress != AlignUp(uint64_t(m_sections[i - 1].virtualAddress) +
                                                     m_sections[i - 1].virtualSize, m_sectionAlignment))
            throw PeError("unexpected layout: the last sections are not contiguous in memory");
    }
    for (int i = 0; i < index; ++i)
        if (m_sections[i].rawSize != 0 &&
            uint64_t(m_sections[i].rawOffset) + m_sections[i].rawSize > m_sections[index].rawOffset)
            throw PeError("unexpected layout: a section's file data lies behind the resources");
    // The new file is put together from the sections alone, so bytes behind them, such as a
    // package's tail, would be dropped.
    if (m_sectionsEnd != m_image.size())
        throw PeError("unexpected layout: data follows the sections (append nothing before changing resources)");
    // No other directory may point into what moves.
    for (uint32_t d = 0; d < m_directoryCount; ++d) {
        // The resource and relocation entries are updated by ReplaceResources, and the certificate
        // entry has been found to be 0 above. Other entries must point below the resources, where
        // no address changes.
        if (d == kResourceDirectory || d == kRelocationDirectory || d == kCertificateDirectory)
            continue;
        uint32_t at = Read32(m_optionalOffset + 96 + 8 * d);
        if (at != 0 && at >= rva)
            throw PeError("unexpected layout: data directory " + std::to_string(d) + " lies in the resource section");
    }
}

// The section keeps its address and may grow or shrink. Resource data entries hold addresses
// within the image, so resources must have been built for the address that ResourceRva returns.
void PeImage::ReplaceResources(const std::string& resources)
{
    CheckRewritable();
    if (resources.empty())
        throw PeError("the new resource section is empty");
    int index = FindSection(ResourceRva());
    int last = m_sectionCount - 1;
    PeSection& rsrc = m_sections[index];
    uint32_t oldRaw = AlignUp(rsrc.rawSize, m_fileAlignment);
    uint32_t newRaw = AlignUp(resources.size(), m_fileAlignment);

    // Put together in a second string, because the last section still has to be copied from its
    // old offset in m_image. The copy must come before that offset is changed below.
    std::string image = m_image.substr(0, rsrc.rawOffset);
    image += resources;
    image.append(newRaw - resources.size(), '\0');
    if (index < last)
        image += m_image.substr(m_sections[last].rawOffset, m_sections[last].rawSize);

    // Kept before the section's address is overwritten; the relocation directory is shifted by the
    // difference further down.
    uint32_t oldRelocVa = index < last ? m_sections[last].virtualAddress : 0;
    rsrc.virtualSize = uint32_t(resources.size());
    rsrc.rawSize = newRaw;
    if (index < last) {
        PeSection& reloc = m_sections[last];
        // With the resources at 0x5000, a new size of 0x2345 and section alignment 0x1000, the
        // relocations move to 0x8000. Their file offset stays aligned because rawOffset and newRaw
        // are both multiples of the file alignment.
        reloc.virtualAddress = AlignUp(uint64_t(rsrc.virtualAddress) + rsrc.virtualSize, m_sectionAlignment);
        reloc.rawOffset = rsrc.rawOffset + newRaw;
    }
    // From here on Write32 changes the new image, whose headers are still the old ones copied
    // along.
    m_image.swap(image);

    for (int i = index; i <= last; ++i) {
        size_t at = m_sectionTable + 40u * unsigned(i);
        Write32(at + 8, m_sections[i].virtualSize);
        Write32(at + 12, m_sections[i].virtualAddress);
        Write32(at + 16, m_sections[i].rawSize);
        Write32(at + 20, m_sections[i].rawOffset);
    }
    size_t directories = m_optionalOffset + 96;
    Write32(directories + 8 * kResourceDirectory + 4, rsrc.virtualSize);
    if (index < last) {
        uint32_t relocRva = Read32(directories + 8 * kRelocationDirectory);
        Write32(directories + 8 * kRelocationDirectory, relocRva - oldRelocVa + m_sections[last].virtualAddress);
    }
    // The field at offset 8 is the total size of initialised data. Going from 0x600 to 0xA00
    // raises it by 0x400; when the section shrinks, the unsigned arithmetic still gives the right
    // total.
    if (rsrc.characteristics & kInitializedData)
        Write32(m_optionalOffset + 8, Read32(m_optionalOffset + 8) - oldRaw + newRaw);
    const PeSection& end = m_sections[last];
    // The image's size in memory ends with the last section, rounded up to the section alignment,
    // so it follows from the addresses set above.
    Write32(m_optionalOffset + 56, AlignUp(uint64_t(end.virtualAddress) + end.virtualSize, m_sectionAlignment));
    m_sectionsEnd = m_image.size();
    // The checksum covers the whole file, so it has to be the last change; any later write would
    // make it wrong.
    Write32(m_optionalOffset + 64, Checksum(m_image, m_optionalOffset + 64));
}

// Adds the file as little-endian 16-bit words, folds each carry back into the low 16 bits and adds
// the file's length at the end. For example, 0xFFFF + 2 = 0x10001 folds to 2. An odd last byte
// counts as the low half of a word.
uint32_t PeImage::Checksum(const std::string& image, uint32_t checksumOffset)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(image.data());
    uint64_t sum = 0;
    size_t size = image.size();
    for (size_t i = 0; i < size; i += 2) {
        uint32_t word = p[i] | (i + 1 < size ? uint32_t(p[i + 1]) << 8 : 0);
        // The checksum field itself counts as zero, so the result does not depend on the value
        // stored there before.
        if (i >= checksumOffset && i < size_t(checksumOffset) + 4)
            word = 0;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return uint32_t(sum + size);
}

} // namespace pack
