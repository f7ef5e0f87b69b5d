// Fuzz target: entry names. The input is one stored name. The strict UTF-8
// check must agree with an independent decoder (Utf8Decoder.h); a name
// that passes must come out of the conversion byte for byte when the
// process's code page is UTF-8, and a name without the flag always as it
// is stored.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Utf8Decoder.h"
#include "package/EntryName.h"
#include "platform/CodePage.h"

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "==NameFuzzer== %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    bool valid = IsValidUtf8(text, size);
    bool expected = fuzz::DecodesAsUtf8(text, size);
    if (valid != expected)
        Fail(valid ? "accepted what the decoder refuses" : "refused what the decoder accepts");

    char buffer[260];
    bool converted = ConvertEntryName(text, size, true, CODE_PAGE_UTF8, 1252, buffer, sizeof(buffer));
    if (converted != (valid && size < sizeof(buffer)))
        Fail("a UTF-8 name converted otherwise than the check says");
    if (converted && (std::strlen(buffer) != size || std::memcmp(buffer, text, size) != 0))
        Fail("a UTF-8 name changed under a UTF-8 process");
    bool unmarked = ConvertEntryName(text, size, false, CODE_PAGE_UTF8, CODE_PAGE_UTF8, buffer, sizeof(buffer));
    if (unmarked != (size < sizeof(buffer)) || (unmarked && std::memcmp(buffer, text, size) != 0))
        Fail("a name without the flag did not stay as stored");
    return 0;
}
