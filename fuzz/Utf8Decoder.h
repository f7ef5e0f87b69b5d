// SPDX-License-Identifier: Zlib
// An independent judge of UTF-8 for the fuzz targets: the C library's
// iconv, which refuses overlong forms, surrogates, code points past
// U+10FFFF and cut sequences. Zero bytes are refused besides, as names
// cannot hold them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>

namespace fuzz {

inline bool DecodesAsUtf8(const char* data, size_t size)
{
    static iconv_t decoder = iconv_open("UTF-32LE", "UTF-8");
    if (decoder == iconv_t(-1)) {
        std::fprintf(stderr, "no UTF-8 decoder in iconv\n");
        std::abort();
    }
    if (std::memchr(data, 0, size))
        return false;
    iconv(decoder, nullptr, nullptr, nullptr, nullptr);
    std::string out(4 * size + 4, '\0');
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    char* outPointer = &out[0];
    size_t outLeft = out.size();
    return iconv(decoder, &in, &inLeft, &outPointer, &outLeft) != size_t(-1) && inLeft == 0;
}

} // namespace fuzz
