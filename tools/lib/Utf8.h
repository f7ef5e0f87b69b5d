// SPDX-License-Identifier: Zlib
// Utf8: reading and writing UTF-8 text one character at a time, in its
// strict form (shortest encodings, no surrogate halves, nothing past
// U+10FFFF).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pack {

// The length of the valid UTF-8 sequence that begins at text[at], with its
// code point in code; 0 when none begins there (or at is past the end).
size_t DecodeUtf8(const std::string& text, size_t at, uint32_t& code);

// Appends code (at most U+10FFFF, no surrogate half) to out as UTF-8.
void AppendUtf8(std::string& out, uint32_t code);

// UTF-8 to UTF-16; false for text that is not UTF-8.
bool Utf8ToUtf16(const std::string& text, std::u16string& out);

} // namespace pack
