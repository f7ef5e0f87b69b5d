// SPDX-License-Identifier: Zlib
#include "Utf8.h"

namespace pack {

// Converts between UTF-8, code points and UTF-16. The decoder takes the length from the lead byte,
// gathers six bits from each continuation byte, then rejects values that this length must not
// carry. Its result is both the step to the next character and, as 0, the error mark, so
// Utf8ToUtf16 walks the text by it and stops at the first 0.
size_t DecodeUtf8(const std::string& text, size_t at, uint32_t& code)
{
    if (at >= text.size())
        return 0;
    unsigned char lead = uint8_t(text[at]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                     : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    // The shift leaves the lead byte's payload bits: for length 3 the mask is 0x0F, so E2 82 AC
    // starts at 2 and grows to 0x82, then 0x20AC.
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = uint8_t(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
        return 0;
    return length;
}

void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | code >> 18);
        out += char(0x80 | (code >> 12 & 0x3F));
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool Utf8ToUtf16(const std::string& text, std::u16string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size();) {
        uint32_t code;
        size_t length = DecodeUtf8(text, i, code);
        // On failure out keeps what was converted before the bad byte.
        if (length == 0)
            return false;
        if (code >= 0x10000) {
            // 0x1F600 becomes 0xF600 here, which splits into D83D and DE00.
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(char16_t(code));
        }
        i += length;
    }
    return true;
}

} // namespace pack
