// SPDX-License-Identifier: Zlib
#include "TextForms.h"

#include <algorithm>

#include "Utf8.h"

namespace pack {

// Rewrites strings for output: substitution, byte counts, escaping and hex digits. Printable and
// PrintableLines share Escaped and differ only in whether a line feed survives. ReplaceAll resumes
// its search behind the inserted text, so replacing "a" by "aa" ends, but an empty from would
// match forever.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string BytesText(uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

namespace {

void AppendEscaped(std::string& out, unsigned char byte)
{
    static const char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
}

std::string Escaped(const std::string& text, bool keepLines)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        uint32_t code = 0;
        size_t length = DecodeUtf8(text, at, code);
        // Length 0 means no valid sequence starts here, so one byte is escaped and decoding
        // resumes at the next. A C1 character is escaped whole: U+0085 becomes \xC2\x85.
        if (length == 0 || (byte < 0x20 && !(keepLines && byte == '\n')) || code == 0x7F ||
            (code >= 0x80 && code <= 0x9F)) {
            for (size_t i = 0; i < std::max<size_t>(length, 1); ++i)
                AppendEscaped(out, static_cast<unsigned char>(text[at + i]));
            at += std::max<size_t>(length, 1);
            continue;
        }
        out.append(text, at, length);
        at += length;
    }
    return out;
}

} // namespace

std::string Printable(const std::string& text)
{
    return Escaped(text, false);
}

std::string PrintableLines(const std::string& text)
{
    return Escaped(text, true);
}

std::string HexText(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Plain char may be signed, and a negative value would index outside kDigits.
        unsigned char byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

} // namespace pack
