// SPDX-License-Identifier: Zlib
// TextForms: small text transformations that the tools and their tests
// share: replacing every occurrence, a count of bytes, and bytes written
// as hex digits.
#pragma once

#include <cstdint>
#include <string>

namespace pack {

// text with every occurrence of from (not empty) replaced by to, left to
// right; what to brings in is not searched again.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

// count with its unit: "1 byte", "2048 bytes".
std::string BytesText(uint64_t count);

// text fit for a terminal: every control character (C0, DEL and, in UTF-8,
// C1) and every byte that is no part of valid UTF-8 written as \xNN; the
// rest as it is. Names are printed this way, so that
// no name can move the cursor, change colours or make up a line.
std::string Printable(const std::string& text);

// The same, but line breaks kept: for messages of several lines.
std::string PrintableLines(const std::string& text);

// bytes as lower-case hex digits, two a byte: a digest as sha256sum prints it.
std::string HexText(const std::string& bytes);

} // namespace pack
