// SPDX-License-Identifier: Zlib
#include "ResourceOptions.h"

#include <stdexcept>

#include "IcoFile.h"
#include "Options.h"
#include "StubResources.h"
#include "Utf8.h"
#include "VersionInfo.h"

namespace mkpackage {

// Checks the text and bytes given for a Windows stub's resources and turns the text forms into
// values. The two parsers throw UsageError for a malformed option, while the icon and manifest
// checks throw std::runtime_error that starts with the file's path. The functions share no state
// and can be called in any order.
void ParseFileVersion(const std::string& text, uint16_t version[4])
{
    UsageError bad("invalid file version '" + text + "': give four numbers of 0 to 65535, as in 1.2.3.4");
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        size_t end = text.find('.', at);
        // A dot must follow the first three parts and none may follow the last: 1.2.3 fails at its
        // third part, 1.2.3.4.5 at its fourth.
        if ((part < 3) != (end != std::string::npos))
            throw bad;
        std::string digits = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Five digits at most keep std::stoul from overflowing; 99999 passes here and is refused
        // by the range check below, while 00012 is taken as 12.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            throw bad;
        unsigned long value = std::stoul(digits);
        if (value > 0xFFFF)
            throw bad;
        version[part] = uint16_t(value);
        // After the last part end is npos and this wraps to 0, which is not used because the loop
        // is over.
        at = end + 1;
    }
}

std::pair<std::string, std::string> ParseVersionString(const std::string& text)
{
    size_t equals = text.find('=');
    std::string key = text.substr(0, equals);
    if (equals == std::string::npos || !pack::IsVersionKey(key)) {
        std::string keys;
        for (const std::string& known : pack::VersionKeys())
            keys += (keys.empty() ? "" : ", ") + known;
        throw UsageError("invalid --version-info '" + text + "': give KEY=VALUE with one of the keys " + keys);
    }
    // The value starts after the first equals sign, so it may hold more of them, and it may be
    // empty.
    std::string value = text.substr(equals + 1);
    std::u16string wide;
    if (!pack::Utf8ToUtf16(value, wide))
        throw UsageError("invalid --version-info value for " + key + ": it is not UTF-8");
    for (char16_t c : wide)
        if (c < 0x20 && c != '\t')
            throw UsageError("invalid --version-info value for " + key + ": it holds a control character");
    // The length is counted in UTF-16 units, so a character outside the Basic Multilingual Plane
    // counts as two.
    if (wide.size() > kMaxVersionValue)
        throw UsageError("invalid --version-info value for " + key + ": longer than " +
                         std::to_string(kMaxVersionValue) + " characters");
    return {key, value};
}

void CheckIcon(const std::string& path, const std::string& data)
{
    try {
        // Only whether the data parses matters here; the result is dropped, and an error gets the
        // path in front.
        pack::ParseIco(data);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(path + ": " + error.what());
    }
}

void CheckManifest(const std::string& path, const std::string& data)
{
    std::u16string wide;
    if (data.empty())
        throw std::runtime_error(path + ": the manifest is empty");
    if (!pack::Utf8ToUtf16(data, wide))
        throw std::runtime_error(path + ": the manifest is not UTF-8 text");
    // A UTF-8 byte order mark and then white space may stand before the first angle bracket.
    size_t start = data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    start = data.find_first_not_of(" \t\r\n", start);
    if (start == std::string::npos || data[start] != '<' || data.find("assembly") == std::string::npos)
        throw std::runtime_error(path + ": not an application manifest (an XML <assembly> element)");
}

} // namespace mkpackage
