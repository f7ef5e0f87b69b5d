#include "CaseFold.h"

#include <cstdint>

#include "Utf8.h"

namespace mkpackage {
namespace {

// A run of code points whose lower-case letters map to upper case the
// same way: by a fixed distance, or (pairs) the odd or even member of
// each pair to the one before it.
struct CaseRange {
    uint32_t first, last;
    enum Kind { SHIFT, ODD_TO_EVEN, EVEN_TO_ODD } kind;
    int32_t shift; // with SHIFT: what to add
};

// Simple upper-case mappings of Unicode, for the letters that names of
// files usually hold; sorted, without overlaps.
const CaseRange kRanges[] = {
    {0x0061, 0x007A, CaseRange::SHIFT, -0x20},        // a-z
    {0x00E0, 0x00F6, CaseRange::SHIFT, -0x20},        // à-ö
    {0x00F8, 0x00FE, CaseRange::SHIFT, -0x20},        // ø-þ
    {0x00FF, 0x00FF, CaseRange::SHIFT, 0x0178 - 0xFF}, // ÿ
    {0x0100, 0x012F, CaseRange::ODD_TO_EVEN, 0},       // Latin Extended-A
    {0x0132, 0x0137, CaseRange::ODD_TO_EVEN, 0},
    {0x0139, 0x0148, CaseRange::EVEN_TO_ODD, 0},
    {0x014A, 0x0177, CaseRange::ODD_TO_EVEN, 0},
    {0x0179, 0x017E, CaseRange::EVEN_TO_ODD, 0},
    {0x03AC, 0x03AC, CaseRange::SHIFT, 0x0386 - 0x03AC}, // ά
    {0x03AD, 0x03AF, CaseRange::SHIFT, -0x25},           // έ ή ί
    {0x03B1, 0x03C1, CaseRange::SHIFT, -0x20},           // α-ρ
    {0x03C2, 0x03C2, CaseRange::SHIFT, -0x1F},           // final ς as Σ
    {0x03C3, 0x03CB, CaseRange::SHIFT, -0x20},           // σ-ϋ
    {0x03CC, 0x03CC, CaseRange::SHIFT, -0x40},           // ό
    {0x03CD, 0x03CE, CaseRange::SHIFT, -0x3F},           // ύ ώ
    {0x0430, 0x044F, CaseRange::SHIFT, -0x20},           // а-я
    {0x0450, 0x045F, CaseRange::SHIFT, -0x50},           // ѐ-џ
    {0x0460, 0x0481, CaseRange::ODD_TO_EVEN, 0},
    {0x048A, 0x04BF, CaseRange::ODD_TO_EVEN, 0},
    {0x04C1, 0x04CE, CaseRange::EVEN_TO_ODD, 0},
    {0x04D0, 0x052F, CaseRange::ODD_TO_EVEN, 0},
    {0x0561, 0x0586, CaseRange::SHIFT, -0x30},           // Armenian
    {0x1E00, 0x1E95, CaseRange::ODD_TO_EVEN, 0},         // Latin Extended Additional
    {0x1EA0, 0x1EFF, CaseRange::ODD_TO_EVEN, 0},
    {0xFF41, 0xFF5A, CaseRange::SHIFT, -0x20},           // fullwidth a-z
};

uint32_t UpperCase(uint32_t c)
{
    for (const CaseRange& range : kRanges) {
        if (c < range.first)
            break;
        if (c > range.last)
            continue;
        switch (range.kind) {
        case CaseRange::SHIFT: return uint32_t(int32_t(c) + range.shift);
        case CaseRange::ODD_TO_EVEN: return c & 1 ? c - 1 : c;
        case CaseRange::EVEN_TO_ODD: return c & 1 ? c : c - 1;
        }
    }
    return c;
}

} // namespace

std::string FoldCaseAsWindows(const std::string& name)
{
    std::string folded;
    folded.reserve(name.size());
    for (size_t at = 0; at < name.size();) {
        uint32_t c;
        size_t length = pack::DecodeUtf8(name, at, c);
        if (length == 0) {
            folded += name[at++];
            continue;
        }
        pack::AppendUtf8(folded, c == '\\' ? '/' : UpperCase(c));
        at += length;
    }
    return folded;
}

} // namespace mkpackage
