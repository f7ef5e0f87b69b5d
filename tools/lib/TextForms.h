// TextForms: small text transformations that the tools and their tests
// share: replacing every occurrence, and bytes written as hex digits.
#pragma once

#include <string>

namespace pack {

// text with every occurrence of from (not empty) replaced by to, left to
// right; what to brings in is not searched again.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

// bytes as lower-case hex digits, two a byte: a digest as sha256sum prints it.
std::string HexText(const std::string& bytes);

} // namespace pack
