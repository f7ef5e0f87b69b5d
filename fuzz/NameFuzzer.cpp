// SPDX-License-Identifier: Zlib
// Fuzz target: entry names. The input is one stored name, optionally
// followed by a zero byte and the UTF-8 name of a Unicode Path field for
// it. The strict UTF-8 check must agree with an independent decoder
// (Utf8Decoder.h); a name that passes must come out of the conversion byte
// for byte when the process's code page is UTF-8, and a name without the
// flag always as it is stored. Then the whole rule (MakeEntryName), with
// and without the UTF-8 flag, without the field, with it and with it
// carrying the wrong CRC-32, must take and refuse what the fuzzers' own
// statement of the rule (EntryRule.h) takes and refuses, giving the same
// name, or naming the same text in its refusal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <zlib.h>

#include "EntryRule.h"
#include "Utf8Decoder.h"
#include "package/EntryName.h"
#include "platform/CodePage.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& name)
{
    std::fprintf(stderr, "==NameFuzzer== %s: %s\n", what, name.c_str());
    std::abort();
}

std::string Le(uint32_t value, int width)
{
    std::string bytes;
    for (int i = 0; i < width; ++i)
        bytes += char(value >> (8 * i));
    return bytes;
}

// A Unicode Path field for stored: version 1, the CRC-32, the name.
std::string UnicodePathField(const std::string& stored, const std::string& unicode, uint32_t crcChange)
{
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(stored.data()), uInt(stored.size())));
    return Le(0x7075, 2) + Le(uint32_t(5 + unicode.size()), 2) + '\x01' + Le(crc ^ crcChange, 4) + unicode;
}

void CheckRule(const std::string& stored, uint32_t flag, const std::string& extra)
{
    CStr name;
    bool taken = MakeEntryName(stored.data(), stored.size(), flag, name,
                               reinterpret_cast<const unsigned char*>(extra.data()), extra.size());
    fuzz::EntryNameVerdict verdict = fuzz::JudgeEntryName(stored, flag, extra);
    if (taken != verdict.accepted)
        Fail(taken ? "a name the rule refuses was taken" : "a name the rule takes was refused", stored);
    if (taken && verdict.name != name.m_text)
        Fail("a name was taken otherwise than the rule says", std::string(name.m_text) + " for " + verdict.name);
    if (!taken && verdict.shown != name.m_text)
        Fail("a refusal names another text", std::string(name.m_text) + " for " + verdict.shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    bool valid = IsValidUtf8(text, size);
    bool expected = fuzz::DecodesAsUtf8(text, size);
    if (valid != expected)
        Fail(valid ? "accepted what the decoder refuses" : "refused what the decoder accepts", "");

    char buffer[260];
    bool converted = ConvertEntryName(text, size, true, CODE_PAGE_UTF8, 1252, buffer, sizeof(buffer));
    if (converted != (valid && size < sizeof(buffer)))
        Fail("a UTF-8 name converted otherwise than the check says", "");
    if (converted && (std::strlen(buffer) != size || std::memcmp(buffer, text, size) != 0))
        Fail("a UTF-8 name changed under a UTF-8 process", "");
    bool unmarked = ConvertEntryName(text, size, false, CODE_PAGE_UTF8, CODE_PAGE_UTF8, buffer, sizeof(buffer));
    if (unmarked != (size < sizeof(buffer)) || (unmarked && std::memcmp(buffer, text, size) != 0))
        Fail("a name without the flag did not stay as stored", "");

    const std::string input(text, size);
    const size_t zero = input.find('\0');
    const std::string stored = input.substr(0, zero);
    for (uint32_t flag : {0u, uint32_t(ENTRY_FLAG_UTF8)}) {
        CheckRule(stored, flag, "");
        if (zero != std::string::npos && size - zero - 1 <= 0xFFFF - 5) {
            const std::string unicode = input.substr(zero + 1);
            CheckRule(stored, flag, UnicodePathField(stored, unicode, 0));
            CheckRule(stored, flag, UnicodePathField(stored, unicode, 1));
        }
    }
    return 0;
}
