// SPDX-License-Identifier: Zlib
#include "platform/TerminalText.h"

#include <string.h>

namespace {

// The length of the UTF-8 sequence at text (strict form, no C1 control),
// or 0 when the byte there starts none.
size_t PrintableSequence(const unsigned char* text)
{
    unsigned char lead = text[0];
    size_t count;
    // Bounds for the second byte only. Leads at the edges of a range narrow them: E0 and F0 to
    // refuse overlong forms, ED to refuse surrogates, F4 to stop at U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        if (lead == 0xC2)
            low = 0xA0; // U+0080..U+009F are controls
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text fails here or in the loop below, because the
    // terminator 0 is under each lower bound, so nothing behind it is read.
    if (text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 2; i < count; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF)
            return 0;
    return count;
}

} // namespace

void AddEscapedText(CTextOutput& output, const char* text, const char* lineFeed)
{
    static const char kHex[] = "0123456789abcdef";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        size_t sequence = *p >= 0x80 ? PrintableSequence(p) : 0;
        if (sequence > 0) {
            output.Add(reinterpret_cast<const char*>(p), sequence);
            p += sequence;
            continue;
        }
        if (*p == '\n' && lineFeed)
            output.Add(lineFeed, strlen(lineFeed));
        else if (*p >= 0x20 && *p < 0x7F)
            output.Add(reinterpret_cast<const char*>(p), 1);
        else {
            // The high half of the byte picks the first digit, the low half the second: 0x1B
            // becomes \x1b. A line feed also lands here when lineFeed is null.
            const char escaped[4] = {'\\', 'x', kHex[*p >> 4], kHex[*p & 15]};
            output.Add(escaped, 4);
        }
        ++p;
    }
}

void AddMessageLine(CTextOutput& output, const char* caption, const char* text, const char* lineFeed)
{
    if (!text)
        text = "";
    AddEscapedText(output, caption, nullptr);
    output.Add(": ", 2);
    AddEscapedText(output, text, lineFeed);
    size_t length = strlen(text);
    // Empty text has no last byte to test and still needs its line ended. lineFeed is measured
    // here, so it must not be null.
    if (length == 0 || text[length - 1] != '\n')
        output.Add(lineFeed, strlen(lineFeed));
}
