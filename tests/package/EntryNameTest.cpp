// SPDX-License-Identifier: Zlib
// Entry names as the process uses them: the strict UTF-8 check against an
// independent decoder, and the code-page conversion with the code pages
// given (on Windows through the system's own conversion calls).
#include <gtest/gtest.h>

#include <stdint.h>
#include <string>

#include "package/EntryName.h"
#include "platform/CodePage.h"
#include "platform/Platform.h"

namespace {

// An independent reading of one sequence: decode by the bit pattern of the
// lead byte alone, then accept only if the code point is a scalar value
// and its shortest encoding is exactly the bytes read.
std::string Encode(uint32_t code)
{
    std::string out;
    // Taking the first range that fits gives the shortest encoding, which is what OracleValid
    // relies on to find overlong forms.
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // Four bits go into the lead and six into each of the other two bytes: U+65E5 gives 6,
        // 0x17 and 0x25, hence E6 97 A5.
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
    return out;
}

// Walks the text one sequence at a time and stops at the first bad one; empty text is valid
// because the loop never runs.
bool OracleValid(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The shifts leave the marker bits of the lead: 110 for two bytes, 1110 for three, 11110
        // for four. A continuation byte or F8 to FF matches none and gives 0. F5 to F7 still count
        // as four here and fall to the range check below.
        size_t count = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (count == 0 || i + count > text.size())
            return false;
        // The mask keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three and 0x07
        // for four.
        uint32_t code = count == 1 ? lead : lead & (0x7F >> count);
        for (size_t k = 1; k < count; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // U+0000 is refused although it is a scalar value, to agree with IsValidUtf8, which has to
        // reject a zero byte inside a name.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        // Catches overlong forms: C0 AF decodes to 0x2F, which Encode writes as the single byte
        // "/", so the two differ.
        if (Encode(code) != text.substr(i, count))
            return false;
        i += count;
    }
    return true;
}

bool Valid(const std::string& text)
{
    return IsValidUtf8(text.data(), text.size());
}

// The name as ConvertEntryName makes it; "<refused>" when it refuses.
std::string Convert(const std::string& stored, bool utf8, unsigned processCodePage, unsigned systemCodePage)
{
    // The size matters to the length test below: 259 bytes and the terminator fill it exactly.
    char buffer[260];
    if (!ConvertEntryName(stored.data(), stored.size(), utf8, processCodePage, systemCodePage, buffer,
                          sizeof(buffer)))
        return "<refused>";
    return buffer;
}

} // namespace

TEST(Utf8Check, NamedCases)
{
    struct Case {
        const char* bytes;
        bool valid;
        const char* what;
    };
    // Literals are split where a hex digit follows an escape, because "\x9Fe" would be read as one
    // escape with the value 0x9FE.
    const Case cases[] = {
        {"", true, "empty"},
        {"plain.txt", true, "ASCII"},
        {"Gr\xC3\xB6\xC3\x9F" "e.txt", true, "Latin, two bytes"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", true, "CJK, three bytes"},
        {"\xF0\x9F\x98\x80", true, "emoji, four bytes"},
        {"\xC2\x80", true, "lowest two-byte"},
        {"\xE0\xA0\x80", true, "lowest three-byte"},
        {"\xED\x9F\xBF", true, "U+D7FF, below the surrogates"},
        {"\xEE\x80\x80", true, "U+E000, above the surrogates"},
        {"\xEF\xBF\xBF", true, "U+FFFF"},
        {"\xF0\x90\x80\x80", true, "lowest four-byte"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
        {"\xC0\xAF", false, "overlong slash"},
        {"\xC1\xBF", false, "overlong, C1"},
        {"\xE0\x80\xAF", false, "overlong slash, three bytes"},
        {"\xE0\x9F\xBF", false, "overlong, three bytes"},
        {"\xF0\x80\x80\xAF", false, "overlong slash, four bytes"},
        {"\xF0\x8F\xBF\xBF", false, "overlong, four bytes"},
        {"\xED\xA0\x80", false, "lone high surrogate"},
        {"\xED\xBF\xBF", false, "lone low surrogate"},
        {"\xED\xA0\xBD\xED\xB8\x80", false, "surrogate pair as CESU-8"},
        {"\xF4\x90\x80\x80", false, "U+110000"},
        {"\xF5\x80\x80\x80", false, "lead F5"},
        {"\xFF", false, "FF"},
        {"\x80", false, "lone continuation"},
        {"a\xC3", false, "cut after lead"},
        {"\xE6\x97", false, "three-byte cut short"},
        {"\xF0\x9F\x98", false, "four-byte cut short"},
        {"\xE6\x97" "a", false, "ASCII where a continuation belongs"},
        {"\xC3\xB6\xB6", false, "continuation too many"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Valid(c.bytes), c.valid) << c.what;
        // The oracle has to meet the same hand-written answers, since the sweeps below only show
        // that the two decoders agree, not that either is right.
        EXPECT_EQ(OracleValid(c.bytes), c.valid) << "oracle: " << c.what;
    }
    // Called with an explicit length because a plain C string, as in the table, would end at the
    // zero byte.
    EXPECT_FALSE(IsValidUtf8("a\0b", 3)) << "zero byte";
}

TEST(Utf8Check, AgreesWithTheIndependentDecoderOnEverySequenceUpToThreeBytes)
{
    std::string text;
    for (uint32_t value = 0; value < (1u << 24); ++value) {
        for (size_t length = 1; length <= 3; ++length) {
            // Shorter lengths are tried only when the bytes they leave out are zero, so each
            // sequence comes up once: 0xC3B6 is tested as C3 B6 and as 00 C3 B6, but not as B6
            // alone.
            if (length < 3 && (value >> (8 * length)) != 0)
                continue;
            text.assign(length, 0);
            // The highest byte used comes first, so the text reads in the order of value's hex
            // digits.
            for (size_t k = 0; k < length; ++k)
                text[k] = char((value >> (8 * (length - 1 - k))) & 0xFF);
            // ASSERT ends the test at the first disagreement; EXPECT could print millions of them.
            ASSERT_EQ(Valid(text), OracleValid(text)) << testing::PrintToString(text);
        }
    }
}

TEST(Utf8Check, AgreesWithTheIndependentDecoderOnFourByteSequences)
{
    // All four-byte values would be too many, so the last two bytes are sampled: both ends of the
    // continuation range 80 to BF, their neighbours 7F and C0, some values inside, and bytes far
    // outside. With every second byte this makes 32 * 256 * 11 * 11 = 991232 cases.
    const unsigned char tails[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    std::string text(4, 0);
    // Leads E0 to EF take only three bytes, so there the fourth byte is checked as the start of a
    // new sequence: 41 is fine, 80 is not.
    for (unsigned lead = 0xE0; lead <= 0xFF; ++lead)
        for (unsigned second = 0; second <= 0xFF; ++second)
            for (unsigned char third : tails)
                for (unsigned char fourth : tails) {
                    text[0] = char(lead);
                    text[1] = char(second);
                    text[2] = char(third);
                    text[3] = char(fourth);
                    ASSERT_EQ(Valid(text), OracleValid(text)) << testing::PrintToString(text);
                }
}

TEST(EntryNameConversion, NamesAlreadyInTheProcessCodePageStayByteForByte)
{
    // UTF-8 names under a UTF-8 process, and unmarked names where the
    // process runs with the system's code page, as every old package did.
    const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC/Gr\xC3\xB6\xC3\x9F" "e.txt";
    // The UTF-8 mark decides how the name is read; the system page 1252 given here must play no
    // part.
    EXPECT_EQ(Convert(utf8, true, CODE_PAGE_UTF8, 1252), utf8);
    EXPECT_EQ(Convert("Gr\xF6\xDF" "e.txt", false, 1252, 1252), "Gr\xF6\xDF" "e.txt");
    EXPECT_EQ(Convert("\x93\xFA\x96\x7B.txt", false, 932, 932), "\x93\xFA\x96\x7B.txt");
    // These bytes are not UTF-8, yet they pass: the strict check is for marked names, and an
    // unmarked one needs no conversion when both code pages are equal.
    EXPECT_EQ(Convert("\xFF\xFE raw", false, CODE_PAGE_UTF8, CODE_PAGE_UTF8), "\xFF\xFE raw");
    // ASCII reads alike everywhere.
    EXPECT_EQ(Convert("docs/readme.txt", false, CODE_PAGE_UTF8, 1252), "docs/readme.txt");
    EXPECT_EQ(Convert("docs/readme.txt", true, 1252, 1252), "docs/readme.txt");
}

TEST(EntryNameConversion, InvalidUtf8IsRefusedWhateverTheCodePage)
{
    // With 1252 as the process's page the name would need converting, with UTF-8 it could be
    // copied; the refusal has to come on both paths.
    for (unsigned codePage : {unsigned(CODE_PAGE_UTF8), 1252u})
        for (const char* name : {"\xC0\xAF" "x", "a\xED\xA0\x80", "a\xE6\x97", "\xF4\x90\x80\x80"})
            EXPECT_EQ(Convert(name, true, codePage, codePage), "<refused>") << testing::PrintToString(name);
}

TEST(EntryNameConversion, TooLongForTheBufferIsRefused)
{
    // The longest name that fits: 259 bytes plus the terminator make 260. One byte more must be
    // refused and not cut short, since a shortened name would denote another file.
    EXPECT_EQ(Convert(std::string(259, 'a'), true, CODE_PAGE_UTF8, 1252), std::string(259, 'a'));
    EXPECT_EQ(Convert(std::string(260, 'a'), true, CODE_PAGE_UTF8, 1252), "<refused>");
}

#ifdef _WIN32
TEST(EntryNameConversion, WindowsConvertsBetweenCodePagesExactly)
{
    // Marked names on a system without UTF-8 as the process's code page.
    EXPECT_EQ(Convert("Gr\xC3\xB6\xC3\x9F" "e.txt", true, 1252, 1252), "Gr\xF6\xDF" "e.txt");
    // Page 932 uses two bytes for each of these characters, and the second may lie in the ASCII
    // range: 7B here is half a character, not a brace.
    EXPECT_EQ(Convert("\xE6\x97\xA5\xE6\x9C\xAC.txt", true, 932, 932), "\x93\xFA\x96\x7B.txt");
    // Unmarked names of the system's code page under a UTF-8 process.
    EXPECT_EQ(Convert("Gr\xF6\xDF" "e.txt", false, CODE_PAGE_UTF8, 1252), "Gr\xC3\xB6\xC3\x9F" "e.txt");
    EXPECT_EQ(Convert("\x93\xFA\x96\x7B.txt", false, CODE_PAGE_UTF8, 932), "\xE6\x97\xA5\xE6\x9C\xAC.txt");
    // The same bytes are letters in 1252 too, but different ones, so this result shows that the
    // system page passed in is the one used.
    EXPECT_EQ(Convert("\xCA\xE1\xE8.txt", false, CODE_PAGE_UTF8, 1251), "\xD0\x9A\xD0\xB1\xD0\xB8.txt");
}

// Best-fit mapping swaps a character that the target page lacks for a similar one. That could put
// a separator into a name that had none, or turn the fullwidth stops before "/x" into "../x", so a
// name without an exact equivalent has to be refused.
TEST(EntryNameConversion, WindowsRefusesWhatOnlyBestFitMappingWouldConvert)
{
    struct Case {
        const char* utf8;
        const char* what;
    };
    const Case cases[] = {
        {"a\xE2\x88\x95" "b", "U+2215 division slash, best-fits to '/'"},
        {"a\xEF\xBC\x8F" "b", "U+FF0F fullwidth solidus, best-fits to '/'"},
        {"a\xEF\xBC\xBC" "b", "U+FF3C fullwidth reverse solidus, best-fits to '\\'"},
        {"\xE2\x80\xA5", "U+2025 two dot leader"},
        {"\xEF\xBC\x8E\xEF\xBC\x8E/x", "fullwidth full stops"},
        {"\xEF\xBC\x9A" "x", "U+FF1A fullwidth colon"},
        {"\xE6\x97\xA5.txt", "CJK, not in 1252 at all"},
        {"\xF0\x9F\x98\x80.txt", "emoji, not in 1252"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Convert(c.utf8, true, 1252, 1252), "<refused>") << c.what;
    // An unmarked name whose bytes the system's code page does not define.
    EXPECT_EQ(Convert("\x93.txt", false, CODE_PAGE_UTF8, 932), "<refused>") << "lone lead byte";
}

#endif

TEST(CodePages, ConversionFitsTheBufferWithItsTerminatorOrFails)
{
    // "Größe" is 7 bytes of UTF-8 and 5 of 1252 (or of UTF-8 on POSIX,
    // where only the same code page converts).
    const char utf8[] = "Gr\xC3\xB6\xC3\x9F" "e";
#ifdef _WIN32
    const unsigned to = 1252;
    const std::string expected = "Gr\xF6\xDF" "e";
#else
    const unsigned to = CODE_PAGE_UTF8;
    const std::string expected = utf8;
#endif
    char buffer[16];
    // Starts at a value that no case here expects, so a call that leaves it unset is noticed.
    size_t written = 99;
    // The 7 leaves out the literal's terminator, while the capacity includes room for the one
    // written: 6 bytes for the 1252 result, 8 for UTF-8.
    ASSERT_TRUE(ConvertCodePage(utf8, 7, CODE_PAGE_UTF8, to, buffer, expected.size() + 1, &written));
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(written, expected.size());
    // One byte less holds the text but not its terminator, and that must already fail.
    EXPECT_FALSE(ConvertCodePage(utf8, 7, CODE_PAGE_UTF8, to, buffer, expected.size(), &written));
    // Empty input is a success, not an error, and needs just the one byte for the terminator.
    ASSERT_TRUE(ConvertCodePage("", 0, CODE_PAGE_UTF8, to, buffer, 1, &written));
    EXPECT_EQ(std::string(buffer), "");
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(ConvertCodePage(std::string(260, 'a').c_str(), 260, CODE_PAGE_UTF8, to, buffer, sizeof(buffer),
                                 &written))
        << "no name holds 260 bytes";
}

#ifndef _WIN32
TEST(CodePages, PosixNamesAreBytes)
{
    // With both pages equal, unmarked names take the path without conversion, as the "\xFF\xFE
    // raw" case above does.
    EXPECT_EQ(GetProcessCodePage(), unsigned(CODE_PAGE_UTF8));
    EXPECT_EQ(GetSystemCodePage(), unsigned(CODE_PAGE_UTF8));
}
#endif

// MakeTailNames gives two readings of one name: the first takes the bytes as UTF-8 and is empty
// when they are not, the second takes them in the system's code page. Both come out in the
// process's code page. The same two objects serve all three calls, so each call must also replace
// what the last one left.
TEST(TailNames, BothReadingsOfTheSetupName)
{
    // Windows runs these tests under the stub's manifest (UTF-8 process,
    // the prefix's system code page 1252); POSIX takes names as bytes.
    CStr asUtf8, asSystem;
    MakeTailNames("setup.exe", asUtf8, asSystem);
    EXPECT_STREQ(asUtf8.m_text, "setup.exe");
    EXPECT_STREQ(asSystem.m_text, "setup.exe");

    MakeTailNames("Ma\xDF-setup", asUtf8, asSystem);
    // DF announces a two-byte sequence, but the "-" after it is no continuation byte.
    EXPECT_STREQ(asUtf8.m_text, "") << "no UTF-8";
#ifdef _WIN32
    // DF is U+00DF in 1252, which UTF-8 writes as C3 9F.
    EXPECT_STREQ(asSystem.m_text, "Ma\xC3\x9F-setup");
#else
    EXPECT_STREQ(asSystem.m_text, "Ma\xDF-setup");
#endif

    MakeTailNames("Gr\xC3\xB6\xC3\x9F" "e", asUtf8, asSystem);
    EXPECT_STREQ(asUtf8.m_text, "Gr\xC3\xB6\xC3\x9F" "e");
#ifdef _WIN32
    // Each byte becomes a character of its own: C3 is U+00C3, B6 is U+00B6 and 9F is U+0178 in
    // 1252, so the four bytes beyond ASCII grow to eight.
    EXPECT_STREQ(asSystem.m_text, "Gr\xC3\x83\xC2\xB6\xC3\x83\xC5\xB8" "e") << "the bytes read in 1252";
#else
    EXPECT_STREQ(asSystem.m_text, "Gr\xC3\xB6\xC3\x9F" "e");
#endif
}
