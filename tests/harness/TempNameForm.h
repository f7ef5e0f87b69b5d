// SPDX-License-Identifier: Zlib
// The form of the stub's temporary names, for tests that predict them: s,
// the process id in base 32 (digits 0-9, a-v), and a dot.
#pragma once

#include <string>

inline std::string Base32(unsigned value)
{
    const char digits[] = "0123456789abcdefghijklmnopqrstuv";
    std::string text;
    do {
        text.insert(text.begin(), digits[value % 32]);
        value /= 32;
    } while (value);
    return text;
}

inline std::string FirstTempName(unsigned pid)
{
    return "s" + Base32(pid) + ".";
}
