// SPDX-License-Identifier: Zlib
#include "CaseFold.h"

#include <algorithm>
#include <cstdint>

#include "CaseFoldTable.h"
#include "Utf8.h"

namespace mkpackage {
namespace {

// The simple upper case of c as Windows' file systems apply it: per
// UTF-16 unit, so only within the Basic Multilingual Plane.
uint32_t UpperCase(uint32_t c)
{
    if (c > 0xFFFF)
        return c;
    const CaseMapping* end = kUpperCase + sizeof kUpperCase / sizeof kUpperCase[0];
    const CaseMapping* found =
        std::lower_bound(kUpperCase, end, c, [](const CaseMapping& row, uint32_t value) { return row.from < value; });
    return found != end && found->from == c && found->to <= 0xFFFF ? found->to : c;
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
