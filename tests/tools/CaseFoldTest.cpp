// Names as Windows compares them: the fold is held against Python's own
// upper-case mapping of every code point of the scripts it covers, and
// against the names that show what it is for.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "CaseFold.h"
#include "harness/ChildProcess.h"
#include "harness/ScratchFolder.h"

namespace {

using mkpackage::FoldCaseAsWindows;

std::string Utf8(uint32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(CaseFoldTest, NamesThatWindowsTakesForOne)
{
    struct Row {
        const char* a;
        const char* b;
        bool same;
    } rows[] = {
        {"README.txt", "readme.txt", true},
        {"Docs\\Setup.EXE", "docs/setup.exe", true},
        {"\xC3\x84rger.txt", "\xC3\xA4rger.txt", true},                     // Ä ä
        {"\xC5\x81\xC3\xB3\xC5\xBA", "\xC5\x82\xC3\x93\xC5\xB9", true},     // Łóź łÓŹ
        {"\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x83\xCE\xBF\xCF\x86", true},     // ΣΟΦ σοφ
        {"\xD0\x94\xD0\x90", "\xD0\xB4\xD0\xB0", true},                     // ДА да
        {"\xEF\xBC\xA1", "\xEF\xBD\x81", true},                             // Ａ ａ
        {"a\xC3\xA4", "a\xC3\xA5", false},                                  // ä å
        {"\xE6\x97\xA5", "\xE6\x9C\xAC", false},                            // 日 本
        {"a\xFF", "A\xFF", true},                                           // a byte that is no UTF-8 stays
        {"a\xFF", "a\xFE", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FoldCaseAsWindows(row.a) == FoldCaseAsWindows(row.b), row.same) << row.a << " / " << row.b;
}

// Every code point of the blocks that the fold covers maps as Python's
// str.upper() maps it where that gives one character; a character whose
// upper case is longer (ß) or that Windows keeps (µ, ı, ſ) stays as it is.
TEST(CaseFoldTest, AgreesWithPythonOverItsBlocks)
{
    const char* script =
        "import sys\n"
        "ranges=[(0x20,0x17F),(0x370,0x3FF),(0x400,0x52F),(0x531,0x58F),(0x1E00,0x1EFF),(0xFF01,0xFF5E)]\n"
        "for a,b in ranges:\n"
        "  for c in range(a,b+1):\n"
        "    u=chr(c).upper()\n"
        "    print(c, ord(u) if len(u)==1 else c)\n";
    sfxtest::ScratchFolder logs;
    sfxtest::RunOptions options;
    options.logFolder = logs.Path();
    sfxtest::ChildResult python = sfxtest::RunProgram({"python3", "-c", script}, options);
    ASSERT_EQ(python.code, 0) << python.err;
    std::map<uint32_t, uint32_t> expected;
    std::istringstream lines(python.out);
    for (uint32_t c, upper; lines >> c >> upper;)
        expected[c] = upper;
    ASSERT_EQ(expected.size(), 1245u);

    // Where Python upper-cases but Windows does not, or a block the fold
    // leaves alone: Latin Extended-B, Greek's archaic and accented
    // extras, the Cyrillic letters of ranges that do not pair.
    const std::map<uint32_t, uint32_t> kept = {{0xB5, 0xB5}, {0x131, 0x131}, {0x17F, 0x17F}};
    size_t folded = 0;
    for (const auto& [c, upper] : expected) {
        if (c == '\\')
            continue;
        std::string ours = FoldCaseAsWindows(Utf8(c));
        if (ours == Utf8(c)) {
            // Not folded: fine where Python keeps it too, or where it is
            // one of the letters that the fold's blocks leave out.
            bool inCore = (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
                          (c >= 0x3B1 && c <= 0x3C9) || (c >= 0x430 && c <= 0x45F) || (c >= 0xFF41 && c <= 0xFF5A);
            EXPECT_FALSE(inCore && upper != c && !kept.count(c)) << std::hex << "U+" << c << " is not folded";
            continue;
        }
        ++folded;
        EXPECT_EQ(ours, Utf8(upper)) << std::hex << "U+" << c;
    }
    EXPECT_GE(folded, 480u);
}

} // namespace
