// SPDX-License-Identifier: Zlib
#include "package/SafeName.h"

#include <string.h>

namespace {

// Tidies and judges archive entry names from their text alone, without asking the file system.
// DropDotComponents has to come first where a name like "./a" should pass, because IsSafeEntryName
// refuses any component that ends in a dot. IsSafeEntryName checks the characters of the whole
// name, then cuts it at either separator and hands each piece to IsSafeComponent, which in turn
// asks IsDeviceName.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char ToUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool EqualsUpper(const char* text, size_t length, const char* upper)
{
    if (strlen(upper) != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (ToUpper(text[i]) != upper[i])
            return false;
    return true;
}

// Windows opens a device, not a file, for these names whatever extension
// follows them.
bool IsDeviceName(const char* component, size_t length)
{
    // The base stops at the first dot and then loses the spaces before it: "nul .tar.gz" leaves a
    // base of 3 and matches NUL.
    size_t base = 0;
    while (base < length && component[base] != '.')
        ++base;
    while (base > 0 && component[base - 1] == ' ')
        --base;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices)
        if (EqualsUpper(component, base, device))
            return true;
    // COM1-COM9 and LPT1-LPT9, and with the superscript digits that
    // Windows takes for 1, 2 and 3 (U+00B9, U+00B2, U+00B3, in UTF-8).
    bool port = base >= 4 && (EqualsUpper(component, 3, "COM") || EqualsUpper(component, 3, "LPT"));
    if (port && base == 4 && component[3] >= '1' && component[3] <= '9')
        return true;
    // A superscript digit is two bytes in UTF-8, so such a port name has a base of 5, not 4.
    const unsigned char* digit = reinterpret_cast<const unsigned char*>(component + 3);
    return port && base == 5 && digit[0] == 0xC2 && (digit[1] == 0xB9 || digit[1] == 0xB2 || digit[1] == 0xB3);
}

bool IsSafeComponent(const char* component, size_t length)
{
    if (length == 0)
        return true; // "a//b" is a/b on both targets
    char last = component[length - 1];
    if (last == '.' || last == ' ')
        return false; // also "." and ".."
    return !IsDeviceName(component, length);
}

} // namespace

size_t DropDotComponents(const char* name, size_t storedLength, char* out)
{
    // A zero byte inside makes strlen fall short. The whole name is kept, so that the same length
    // test in IsSafeEntryName still refuses it.
    if (strlen(name) != storedLength) {
        memcpy(out, name, storedLength + 1);
        return storedLength;
    }
    size_t length = 0;
    size_t i = 0;
    while (i < storedLength) {
        // At the start of a component.
        if (name[i] == '.' && i + 1 < storedLength && IsSeparator(name[i + 1])) {
            // The next byte starts a component again, so "././a" loses both dots.
            i += 2;
            continue;
        }
        while (i < storedLength && !IsSeparator(name[i]))
            out[length++] = name[i++];
        if (i < storedLength)
            out[length++] = name[i++];
    }
    out[length] = 0;
    return length;
}

bool IsFolderEntryName(const char* name)
{
    size_t length = strlen(name);
    return length > 0 && IsSeparator(name[length - 1]);
}

bool IsSafeEntryName(const char* name, size_t storedLength)
{
    size_t length = strlen(name);
    if (length == 0 || length != storedLength || IsSeparator(name[0]))
        return false;
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, or UTF-8 bytes from 0x80 up could count as negative and be refused as control
        // characters.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || strchr(":<>\"|?*", c))
            return false;
    }
    // A folder entry's trailing separator ends no component of its own.
    size_t end = IsSeparator(name[length - 1]) ? length - 1 : length;
    size_t start = 0;
    // Runs up to end itself, since no separator closes the last component. For "a/b/" end is 3,
    // and "a" and "b" are judged.
    for (size_t i = 0; i <= end; ++i) {
        if (i == end || IsSeparator(name[i])) {
            if (!IsSafeComponent(name + start, i - start))
                return false;
            start = i + 1;
        }
    }
    return true;
}
