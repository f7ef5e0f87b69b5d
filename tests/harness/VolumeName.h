// SPDX-License-Identifier: Zlib
// The name of a package's continuation volume, computed here on its own
// (not with the writer's or the stub's code) so that the tests check both:
// the first volume's file name with its extension replaced (or, without
// one, a '.' added) by prefix and number in at least two digits.
#pragma once

#include <cstdio>
#include <string>

namespace sfxtest {

inline std::string VolumeName(const std::string& firstVolume, const std::string& prefix, int number)
{
    size_t nameStart = firstVolume.find_last_of("/\\");
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    size_t dot = firstVolume.rfind('.');
    std::string base = dot != std::string::npos && dot >= nameStart ? firstVolume.substr(0, dot + 1)
                                                                     : firstVolume + ".";
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%02d", number);
    return base + prefix + digits;
}

} // namespace sfxtest
