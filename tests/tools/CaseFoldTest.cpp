// SPDX-License-Identifier: Zlib
// Names as Windows compares them: the fold is held against Python's own
// upper- and lower-case mappings of every assigned code point, and against
// the names that show what it is for.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "CaseFold.h"
#include "Utf8.h"
#include "harness/ChildProcess.h"
#include "harness/ScratchFolder.h"

namespace {

using mkpackage::FoldCaseAsWindows;

std::string Utf8(uint32_t c)
{
    std::string out;
    pack::AppendUtf8(out, c);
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
        // Beyond the common scripts, as Windows folds them too.
        {"\xC7\x84", "\xC7\x86", true},                                   // Ǆ ǆ
        {"\xC9\x83", "\xC6\x80", true},                                   // Ƀ ƀ
        {"\xE1\xBC\x88", "\xE1\xBC\x80", true},                           // Ἀ ἀ
        {"\xE2\x92\xB6", "\xE2\x93\x90", true},                           // Ⓐ ⓐ
        {"\xE2\x85\xAB", "\xE2\x85\xBB", true},                           // Ⅻ ⅻ
        {"\xE2\xB0\x80", "\xE2\xB0\xB0", true},                           // Glagolitic Ⰰ ⰰ
        {"\xE2\xB2\x80", "\xE2\xB2\x81", true},                           // Coptic Ⲁ ⲁ
        {"\xE1\x8E\xA0", "\xEA\xAD\xB0", true},                           // Cherokee Ꭰ ꭰ
        {"\xE1\x82\xA0", "\xE2\xB4\x80", true},                           // Georgian Ⴀ ⴀ
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false},                  // Deseret: beyond UTF-16 units
        {"\xC3\x9F", "SS", false},                                        // ß has no simple upper case
    };
    for (const Row& row : rows)
        EXPECT_EQ(FoldCaseAsWindows(row.a) == FoldCaseAsWindows(row.b), row.same) << row.a << " / " << row.b;
}

// Every assigned code point of the Basic Multilingual Plane maps as
// Python's str.upper() maps it where that gives one character (then it is
// the simple mapping), and a character and its one-character lower case
// that maps back are one name. Beyond the plane nothing is folded: Windows
// folds UTF-16 units.
TEST(CaseFoldTest, AgreesWithPythonOverEveryAssignedCodePoint)
{
    const char* script =
        "import unicodedata\n"
        "for c in range(0x20, 0x110000):\n"
        "  if 0xD800 <= c < 0xE000 or unicodedata.category(chr(c)) == 'Cn': continue\n"
        "  u=chr(c).upper(); l=chr(c).lower()\n"
        "  print(c, ord(u) if len(u)==1 else 0, ord(l) if len(l)==1 and l.upper()==chr(c) else 0)\n";
    sfxtest::ScratchFolder logs;
    sfxtest::RunOptions options;
    options.logFolder = logs.Path();
    sfxtest::ChildResult python = sfxtest::RunProgram({"python3", "-c", script}, options);
    ASSERT_EQ(python.code, 0) << python.err;
    std::istringstream lines(python.out);
    size_t points = 0, folded = 0;
    for (uint32_t c, upper, lower; lines >> c >> upper >> lower; ++points) {
        if (c == '\\')
            continue;
        std::string ours = FoldCaseAsWindows(Utf8(c));
        if (c > 0xFFFF) {
            EXPECT_EQ(ours, Utf8(c)) << std::hex << "U+" << c << " is folded beyond the plane";
            continue;
        }
        if (upper != 0 && upper <= 0xFFFF) {
            EXPECT_EQ(ours, Utf8(upper)) << std::hex << "U+" << c;
            folded += upper != c;
        }
        if (lower != 0 && lower <= 0xFFFF) {
            EXPECT_EQ(FoldCaseAsWindows(Utf8(lower)), ours) << std::hex << "U+" << c << " and its lower case";
        }
    }
    EXPECT_GT(points, 140000u) << "every assigned code point";
    EXPECT_GE(folded, 1100u);
}

} // namespace
