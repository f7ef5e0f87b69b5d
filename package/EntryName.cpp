// SPDX-License-Identifier: Zlib
#include "package/EntryName.h"

#include <string.h>

#include <zlib.h>

#include "package/SafeName.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "support/LittleEndian.h"

bool IsValidUtf8(const char* text, size_t length)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        unsigned char lead = bytes[i];
        if (lead == 0)
            return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The second byte's range excludes overlong forms (E0, F0),
        // surrogate halves (ED) and code points past U+10FFFF (F4).
        size_t count;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            count = 2;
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
            return false; // continuation byte, C0, C1, F5..FF
        }
        if (length - i < count)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (size_t k = 2; k < count; ++k)
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return false;
        i += count;
    }
    return true;
}

namespace {

bool IsAscii(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

bool CopyName(const char* stored, size_t length, char* buffer, size_t size)
{
    if (length >= size)
        return false;
    memcpy(buffer, stored, length);
    buffer[length] = 0;
    return true;
}

} // namespace

bool ConvertEntryName(const char* stored, size_t length, bool utf8, unsigned processCodePage,
                      unsigned systemCodePage, char* buffer, size_t size)
{
    if (utf8 && !IsValidUtf8(stored, length))
        return false;
    unsigned from = utf8 ? CODE_PAGE_UTF8 : systemCodePage;
    // ASCII reads alike in every ANSI code page; a name already in the
    // process's code page stays byte for byte what it was.
    if (from == processCodePage || IsAscii(stored, length))
        return CopyName(stored, length, buffer, size);
    size_t written = 0;
    return ConvertCodePage(stored, length, from, processCodePage, buffer, size, &written);
}

bool FindUnicodePath(const unsigned char* extra, size_t extraLength, const char* stored, size_t storedLength,
                     const char** name, size_t* nameLength)
{
    const unsigned kUnicodePathTag = 0x7075;
    size_t at = 0;
    while (extra && at + 4 <= extraLength) {
        unsigned tag = GetLe16(extra + at);
        size_t size = GetLe16(extra + at + 2);
        if (size > extraLength - at - 4)
            return false;
        const unsigned char* data = extra + at + 4;
        // Version 1, the CRC-32 of the name it stands for, the UTF-8 name.
        // A field written for another name (the header's was changed
        // since) is not this entry's.
        if (tag == kUnicodePathTag && size >= 5 && data[0] == 1) {
            uLong crc = crc32(0, reinterpret_cast<const Bytef*>(stored), uInt(storedLength));
            if (GetLe32(data + 1) != uint32_t(crc))
                return false;
            *name = reinterpret_cast<const char*>(data + 5);
            *nameLength = size - 5;
            return true;
        }
        at += 4 + size;
    }
    return false;
}

bool MakeEntryName(const char* stored, size_t storedLength, unsigned long flag, CStr& name,
                   const unsigned char* extra, size_t extraLength)
{
    // The UTF-8 name of a Unicode Path field stands for the stored one
    // and is held to the same rules as a flagged name.
    bool utf8 = (flag & ENTRY_FLAG_UTF8) != 0;
    const char* unicode;
    size_t unicodeLength;
    if (FindUnicodePath(extra, extraLength, stored, storedLength, &unicode, &unicodeLength)) {
        stored = unicode;
        storedLength = unicodeLength;
        utf8 = true;
    }
    // A zero byte inside the stored name would vanish in a conversion.
    char buffer[PATH_BUFFER_SIZE];
    bool converted = strnlen(stored, storedLength) == storedLength &&
                     ConvertEntryName(stored, storedLength, utf8, GetProcessCodePage(), GetSystemCodePage(), buffer,
                                      sizeof(buffer));
    if (converted)
        name.Assign(buffer);
    else
        name.Assign(CStr(stored, uint32_t(storedLength < PATH_BUFFER_SIZE ? storedLength : PATH_BUFFER_SIZE - 1)));
    if (!converted)
        return false;
    // "." components go before the rule applies; the name with them is
    // kept for the message when the rule refuses the rest.
    char clean[PATH_BUFFER_SIZE];
    size_t cleanLength = DropDotComponents(name.m_text, name.Length(), clean);
    if (cleanLength == 0 && name.Length() > 0) {
        name.Assign("");
        return true;
    }
    if (!IsSafeEntryName(clean, cleanLength))
        return false;
    name.Assign(clean);
    return true;
}

void MakeTailNames(const char* text, CStr& asUtf8, CStr& asSystem)
{
    size_t length = strlen(text);
    unsigned process = GetProcessCodePage();
    unsigned system = GetSystemCodePage();
    char buffer[PATH_BUFFER_SIZE];
    asUtf8.Assign(ConvertEntryName(text, length, true, process, system, buffer, sizeof(buffer)) ? buffer : "");
    asSystem.Assign(ConvertEntryName(text, length, false, process, system, buffer, sizeof(buffer)) ? buffer : "");
}
