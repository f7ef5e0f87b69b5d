// SPDX-License-Identifier: Zlib
#include "EntryRule.h"

#include <cstring>

#include "Utf8Decoder.h"
#include "ZipDirectory.h"

namespace fuzz {

namespace {

// Judges an entry's name in one pass over plain strings and gives the path helpers that let two
// spellings of it be compared. JudgeEntryName picks the text, refuses what cannot be held or
// decoded, drops the "." components and only then applies ObeysRule, so the rule sees the name as
// it will be used. No state is kept between calls, and the path helpers refuse nothing themselves.
const size_t kNameBuffer = 4096;
const uint32_t kFlagUtf8 = 0x800;

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

std::string Upper(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

bool IsDevice(const std::string& component)
{
    // The base ends at the first dot, not the last, and then loses its trailing spaces: "nul
    // .tar.gz" gives "nul ", then "NUL", a device.
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    base = Upper(base);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (base == device)
            return true;
    if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
        return false;
    std::string number = base.substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

bool ObeysRule(const std::string& name)
{
    if (name.empty() || IsSeparator(name[0]))
        return false;
    // The control test comes first because strchr also finds the terminator, so a zero byte would
    // match there too.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr(":<>\"|?*", c))
            return false;
    std::string body = IsSeparator(name.back()) ? name.substr(0, name.size() - 1) : name;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < body.size() && !IsSeparator(body[end]))
            ++end;
        std::string component = body.substr(start, end - start);
        // Empty components pass, so "a//b" is taken; ".." needs no test of its own, since it ends
        // in '.'.
        if (!component.empty() && (component.back() == '.' || component.back() == ' ' || IsDevice(component)))
            return false;
        if (end == body.size())
            return true;
        start = end + 1;
    }
}

// The text up to its first zero byte, as a message shows it.
std::string AsShown(const std::string& text)
{
    std::string cut = text.substr(0, kNameBuffer - 1);
    return cut.substr(0, cut.find('\0'));
}

} // namespace

EntryNameVerdict JudgeEntryName(const std::string& stored, uint32_t flag, const std::string& centralExtra)
{
    EntryNameVerdict verdict;
    std::string text = stored;
    bool utf8 = (flag & kFlagUtf8) != 0;
    std::string unicode;
    if (FindUnicodePathName(centralExtra, stored, unicode)) {
        text = unicode;
        utf8 = true;
    }
    verdict.shown = AsShown(text);
    // A refusal from here on leaves accepted false and name empty; shown is already set.
    if (text.find('\0') != std::string::npos || text.size() >= kNameBuffer ||
        (utf8 && !DecodesAsUtf8(text.data(), text.size())))
        return verdict;

    std::string dropped;
    for (size_t i = 0; i < text.size();) {
        // The start is looked up in text, not in dropped, so "././a" gives "a". A last "." with no
        // separator after it stays and is refused by ObeysRule.
        bool componentStart = i == 0 || IsSeparator(text[i - 1]);
        if (componentStart && text[i] == '.' && i + 1 < text.size() && IsSeparator(text[i + 1])) {
            i += 2;
            continue;
        }
        dropped += text[i++];
    }
    if (dropped.empty() && !text.empty()) {
        verdict.accepted = true;
        return verdict;
    }
    if (!ObeysRule(dropped))
        return verdict;
    verdict.accepted = true;
    verdict.name = dropped;
    return verdict;
}

bool IsFolderName(const std::string& name)
{
    return !name.empty() && IsSeparator(name.back());
}

std::string WithSlashes(const std::string& path)
{
    std::string out = path;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string Normalize(const std::string& path)
{
    std::string out, part;
    // The extra step at path.size() flushes the last component: "a\.\b" gives "a/b". A ".." is
    // kept, not resolved.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            if (!part.empty() && part != ".")
                out += (out.empty() ? "" : "/") + part;
            part.clear();
        } else {
            part += path[i];
        }
    }
    return out;
}

bool FitsPosixLimits(const std::string& path)
{
    if (path.size() >= 4096)
        return false;
    size_t component = 0;
    for (char c : path) {
        // Only '/' resets the count, so a '\' counts as an ordinary byte: callers pass the path
        // through WithSlashes first.
        component = c == '/' ? 0 : component + 1;
        if (component > 255)
            return false;
    }
    return true;
}

} // namespace fuzz
