// SPDX-License-Identifier: Zlib
// The resource writer on the real Windows stub: the checksum agrees with
// the linker's, the tree reads back as it was written, a rewritten image
// keeps every other byte and its headers agree with its sections, and
// what cannot be rewritten exactly (or is damaged) is refused.
#include <gtest/gtest.h>

#include <cstring>

#include "IcoFile.h"
#include "PeImage.h"
#include "ResourceTree.h"
#include "StubResources.h"
#include "harness/TestFiles.h"
#include "VersionInfo.h"

namespace tooltest {
namespace {

using sfxtest::NoiseBytes;
using sfxtest::PathExists;
using sfxtest::ReadFile;

// Reads four bytes, lowest first, as PE and icon files store them: 00 02 00 00 gives 0x200. The
// unsigned pointer keeps bytes from 0x80 up from being sign-extended. There is no range check, so
// at + 4 must lie within the string.
uint32_t Get32(const std::string& s, size_t at)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The inverse of Get32: overwrites four bytes in place and does not lengthen the string, so they
// must exist already.
void Put32(std::string& s, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

// Offsets in a PE32 image.
struct Layout {
    // Follows the headers without checking them, so the image must still have its header fields in
    // place. The optional header comes after the 4-byte signature and the 20-byte file header,
    // hence 24. Its own size, a 16-bit field at pe + 20, leads to the section table: a size of
    // 0xE0 puts it 224 bytes after optional.
    explicit Layout(const std::string& image)
    {
        pe = Get32(image, 0x3C);
        optional = pe + 24;
        sections = optional + (uint8_t(image[pe + 20]) | uint8_t(image[pe + 21]) << 8);
        count = uint8_t(image[pe + 6]);
    }
    // An entry is an address followed by a size, 4 bytes each, and the table starts 96 bytes into
    // a PE32 optional header. The tests use entry 2 for the resources and 5 for the base
    // relocations, so Directory(5) is optional + 136.
    size_t Directory(int index) const { return optional + 96 + 8 * size_t(index); }
    // Within a 40-byte section header the tests use +8 for the virtual size, +12 for the virtual
    // address, +16 for the raw size and +20 for the raw offset.
    size_t Section(int index) const { return sections + 40 * size_t(index); }
    size_t pe, optional, sections;
    int count;
};

class ResourceWriterTest : public ::testing::Test {
protected:
    // The skip returns from SetUp and the test body does not run, so no test works on an empty
    // m_stub. Each test gets its own copy of the stub to compare with.
    void SetUp() override
    {
        const char* path = SFX_WIN32_STUB_PATH;
        if (!*path || !PathExists(path))
            GTEST_SKIP() << "no Windows stub built";
        m_stub = ReadFile(path);
    }
    std::string m_stub;
};

// The second argument is the offset of the stored checksum, 64 bytes into the optional header. The
// stub still holds the linker's value there, which serves as the reference.
TEST_F(ResourceWriterTest, ChecksumAgreesWithTheLinkers)
{
    Layout layout(m_stub);
    EXPECT_EQ(pack::PeImage::Checksum(m_stub, uint32_t(layout.optional + 64)), Get32(m_stub, layout.optional + 64));
}

// The counts are asserted, not just expected, because the [0] further down needs the version
// resource to exist. Comparing the second serialization with the first shows that the layout is
// stable as well as the content.
TEST_F(ResourceWriterTest, TheStubsTreeReadsBackAsWritten)
{
    pack::PeImage image(m_stub);
    pack::ResourceTree tree = pack::ResourceTree::Parse(image.ResourceSection(), image.ResourceRva());
    ASSERT_EQ(tree.OfType(pack::kRtIcon).size(), 4u);
    ASSERT_EQ(tree.OfType(pack::kRtGroupIcon).size(), 1u);
    ASSERT_EQ(tree.OfType(pack::kRtManifest).size(), 1u);
    ASSERT_EQ(tree.OfType(pack::kRtVersion).size(), 1u);
    std::string laidOut = tree.Serialize(image.ResourceRva());
    pack::ResourceTree again = pack::ResourceTree::Parse(laidOut, image.ResourceRva());
    EXPECT_TRUE(again.Resources() == tree.Resources());
    EXPECT_EQ(again.Serialize(image.ResourceRva()), laidOut);
    // At another address the data entries follow.
    pack::ResourceTree moved = pack::ResourceTree::Parse(tree.Serialize(0x9000), 0x9000);
    // Data entries hold addresses relative to the image, not to the section, so a tree serialized
    // for 0x9000 has to be parsed with 0x9000 too.
    EXPECT_TRUE(moved.Resources() == tree.Resources());

    pack::VersionInfo version = pack::ParseVersionResource(tree.OfType(pack::kRtVersion)[0]->data);
    ASSERT_NE(version.Find("FileDescription"), nullptr);
    EXPECT_EQ(*version.Find("FileDescription"), "Setup");
    EXPECT_EQ(version.language, 0x0409);
    EXPECT_EQ(version.codePage, 1200);
}

TEST_F(ResourceWriterTest, ARewrittenImageKeepsEveryOtherByteAndItsHeadersAgree)
{
    // An icon large enough to push the base relocations one page on.
    pack::ResourceChanges changes;
    // A 40-byte bitmap header that states its own size, then noise: 20040 bytes in all, almost
    // five pages of 0x1000.
    std::string bitmap(40, '\0');
    Put32(bitmap, 0, 40);
    bitmap += NoiseBytes(20000, 5);
    // An icon file with one image: a 6-byte header, then a 16-byte entry that starts with width
    // and height 0x40, one plane and 32 bits. The explicit lengths 6 and 8 are needed because the
    // literals contain zero bytes.
    changes.icon = std::string("\0\0\1\0\1\0", 6) + std::string("\x40\x40\0\0\1\0\x20\0", 8);
    changes.icon += std::string(8, '\0');
    // Fills the 8 bytes just appended: the image's size at 14 and its offset at 18, which is 22
    // because the image follows the 6 + 16 bytes of headers.
    Put32(changes.icon, 14, uint32_t(bitmap.size()));
    Put32(changes.icon, 18, 22);
    changes.icon += bitmap;
    std::string out = pack::ApplyResourceChanges(m_stub, changes);

    Layout before(m_stub), after(out);
    ASSERT_EQ(before.count, after.count);
    // The checks rely on the resources being the last section but one and the relocations the
    // last.
    int rsrc = before.count - 2, reloc = before.count - 1;
    ASSERT_EQ(std::string(m_stub, before.Section(rsrc), 5), ".rsrc");
    uint32_t rsrcOffset = Get32(m_stub, before.Section(rsrc) + 20);
    // Headers: only the fields that follow the sections differ.
    std::string headA = m_stub.substr(0, rsrcOffset), headB = out.substr(0, rsrcOffset);
    // Blanks in both copies the fields that may differ: initialized data size, image size,
    // checksum, the resource directory's size, the relocation directory's address, the resource
    // section's two sizes and the relocation section's address and file offset. The new image's
    // offsets serve for both, so headers that had moved would show up as a difference.
    for (size_t field : {after.optional + 8, after.optional + 56, after.optional + 64, after.Directory(2) + 4,
                         after.Directory(5), after.Section(rsrc) + 8, after.Section(rsrc) + 16,
                         after.Section(reloc) + 12, after.Section(reloc) + 20}) {
        Put32(headA, field, 0);
        Put32(headB, field, 0);
    }
    EXPECT_TRUE(headA == headB) << "bytes before the resources changed";
    // The relocations moved whole, to the next page after the resources.
    uint32_t rsrcVa = Get32(out, after.Section(rsrc) + 12);
    uint32_t rsrcSize = Get32(out, after.Section(rsrc) + 8);
    uint32_t relocVa = Get32(out, after.Section(reloc) + 12);
    // Rounds the end of the resources up to a page: an address of 0x5000 and a size of 0x1234 end
    // at 0x6234, which gives 0x7000.
    EXPECT_EQ(relocVa, (rsrcVa + rsrcSize + 0xFFF) / 0x1000 * 0x1000);
    // Makes sure the icon really was large enough to move the relocations; otherwise the checks
    // around it would prove little.
    EXPECT_GT(relocVa, Get32(m_stub, before.Section(reloc) + 12));
    EXPECT_EQ(Get32(out, after.Directory(5)), relocVa);
    EXPECT_EQ(Get32(out, after.Directory(2) + 4), rsrcSize);
    std::string relocA = m_stub.substr(Get32(m_stub, before.Section(reloc) + 20), Get32(m_stub, before.Section(reloc) + 16));
    std::string relocB = out.substr(Get32(out, after.Section(reloc) + 20), Get32(out, after.Section(reloc) + 16));
    EXPECT_TRUE(relocA == relocB);
    // The relocations' raw data must end exactly where the file ends.
    EXPECT_EQ(Get32(out, after.Section(reloc) + 20) + Get32(out, after.Section(reloc) + 16), out.size());
    EXPECT_EQ(Get32(out, after.optional + 56),
              (relocVa + Get32(out, after.Section(reloc) + 8) + 0xFFF) / 0x1000 * 0x1000);
    // The linker counts every section's raw size with its padding.
    uint32_t rawGrowth = Get32(out, after.Section(rsrc) + 16) - (Get32(m_stub, before.Section(rsrc) + 16) + 0x1FF) / 0x200 * 0x200;
    EXPECT_EQ(Get32(out, after.optional + 8), Get32(m_stub, before.optional + 8) + rawGrowth);
    EXPECT_EQ(pack::PeImage::Checksum(out, uint32_t(after.optional + 64)), Get32(out, after.optional + 64));

    // Rewriting again with the same changes gives the same bytes.
    EXPECT_TRUE(pack::ApplyResourceChanges(out, changes) == out);
    // The icon is read back from the finished image, and its width of 64 is the 0x40 byte written
    // above.
    pack::ResourceSummary summary = pack::DescribeResources(out);
    ASSERT_EQ(summary.icons.size(), 1u);
    EXPECT_EQ(summary.icons[0].width, 64u);
}

// One way to spoil a good stub and a part of the error text it must lead to. The label becomes the
// test's name, so it has to be unique and made of letters, digits and underscores.
struct ImageRefusal {
    const char* label;
    void (*damage)(std::string& image);
    const char* message;
};

// The lambdas capture nothing, so they convert to plain function pointers. Each one finds its
// fields through a Layout of the image it is given, before writing to it.
const ImageRefusal kImageRefusals[] = {
    {"not_mz", [](std::string& s) { s[0] = 'X'; }, "not a Windows program (no MZ header)"},
    {"no_pe_signature", [](std::string& s) { s[Layout(s).pe] = 'X'; }, "no PE header"},
    {"not_i386", [](std::string& s) { s[Layout(s).pe + 4] = 0x64; s[Layout(s).pe + 5] = char(0x86); },
     "not a program for Intel 80386"},
    {"cut_short", [](std::string& s) { s.resize(s.size() - 512); }, "cut short"},
    {"no_resources", [](std::string& s) { Put32(s, Layout(s).Directory(2), 0); }, "has no resources"},
    {"signed", [](std::string& s) { Put32(s, Layout(s).Directory(4), uint32_t(s.size())); Put32(s, Layout(s).Directory(4) + 4, 8); },
     "is signed"},
    {"symbol_table", [](std::string& s) { Put32(s, Layout(s).pe + 12, 0x400); }, "a symbol table"},
    {"appended_data", [](std::string& s) { s += "tail"; }, "data follows the sections"},
    {"section_after_the_relocations_is_not_them",
     [](std::string& s) { Put32(s, Layout(s).Directory(5), 0); }, "which is not the base relocations"},
    {"resources_inside_a_section",
     [](std::string& s) { Put32(s, Layout(s).Directory(2), Get32(s, Layout(s).Directory(2)) + 16); },
     "do not begin a section of their own"},
    {"directory_points_into_the_resources",
     [](std::string& s) { Put32(s, Layout(s).Directory(6), Get32(s, Layout(s).Directory(2))); }, "data directory 6"},
    {"tree_directory_reached_twice",
     [](std::string& s) {
         // The first type's subdirectory pointer turned back to the root.
         size_t root = Get32(s, Layout(s).Section(Layout(s).count - 2) + 20);
         // Entries begin after the directory's 16-byte header, with the pointer in their second
         // half. The high bit marks a subdirectory and the rest is its offset from the root, so
         // this value means the root itself.
         Put32(s, root + 16 + 4, 0x80000000u);
     },
     "a directory is reached twice"},
    {"tree_data_outside_the_section",
     [](std::string& s) {
         size_t root = Get32(s, Layout(s).Section(Layout(s).count - 2) + 20);
         // Goes down through the first entry of each level, type, name and language, masking the
         // high bit off the two subdirectory pointers. The language's pointer has no such bit and
         // leads to the data entry, whose second field is the size; 0x100000 takes it past the
         // section's end.
         size_t type = root + (Get32(s, root + 20) & 0x7FFFFFFF);
         size_t name = root + (Get32(s, type + 20) & 0x7FFFFFFF);
         size_t entry = root + Get32(s, name + 20);
         Put32(s, entry + 4, 0x100000);
     },
     "a resource's data lies outside the resource section"},
};

class ImageRefusalTest : public ResourceWriterTest, public ::testing::WithParamInterface<ImageRefusal> {};

TEST_P(ImageRefusalTest, IsRefusedWithTheReason)
{
    std::string image = m_stub;
    GetParam().damage(image);
    // A small, ordinary change, so that the refusal comes from the damage and not from the
    // request.
    pack::ResourceChanges changes;
    changes.manifest = "<assembly/>";
    try {
        pack::ApplyResourceChanges(image, changes);
        FAIL() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, ImageRefusalTest, ::testing::ValuesIn(kImageRefusals),
                         [](const ::testing::TestParamInfo<ImageRefusal>& info) { return info.param.label; });

TEST(VersionInfoTest, BuildsWhatItReadsBackWithTextsBeyondAscii)
{
    // Covers the edges: 65535 is the largest 16-bit version part, one string is empty, and one has
    // a character that takes two UTF-16 units. The language and code page are not set here, so the
    // values expected below are the defaults.
    pack::VersionInfo info;
    uint16_t file[4] = {1, 2, 65535, 0}, product[4] = {9, 8, 7, 6};
    std::copy(file, file + 4, info.fileVersion);
    std::copy(product, product + 4, info.productVersion);
    info.strings = {{"CompanyName", "Ünïcode GmbH \xF0\x9F\x93\xA6"}, {"Comments", ""}, {"ProductName", "abc"}};
    pack::VersionInfo back = pack::ParseVersionResource(pack::BuildVersionResource(info));
    EXPECT_EQ(pack::VersionText(back.fileVersion), "1.2.65535.0");
    EXPECT_EQ(pack::VersionText(back.productVersion), "9.8.7.6");
    EXPECT_TRUE(back.strings == info.strings);
    EXPECT_EQ(back.language, 0x0409);
    EXPECT_EQ(back.codePage, 1200);
    // Eight bytes that state their own length correctly but hold only the start of a key, so a
    // matching length alone must not be enough.
    EXPECT_THROW(pack::ParseVersionResource(std::string("\x08\0\0\0\0\0X\0", 8)), std::runtime_error);
}

} // namespace
} // namespace tooltest
