// SPDX-License-Identifier: Zlib
#include "platform/CommandLine.h"

#include <new>
#include <string.h>

namespace {

// ASCII that the command interpreter reads as nothing but itself.
bool IsPlainForBatch(unsigned char c)
{
    // strchr also finds the terminating null of its string, hence the test for 0 before it.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c != 0 && strchr("#$*+-./:?@\\_", c));
}

} // namespace

const char* SplitArgument(const char* text, char* argument)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    // Blanks alone hold no argument, but a pair of quotes gets past this test and gives an empty
    // one.
    if (!*text)
        return nullptr;
    char* out = argument;
    bool quoted = false;
    while (*text && (quoted || (*text != ' ' && *text != '\t'))) {
        if (*text == '\\') {
            size_t count = strspn(text, "\\");
            text += count;
            // Only a quote makes backslashes an escape.
            size_t kept = *text == '"' ? count / 2 : count;
            memset(out, '\\', kept);
            out += kept;
            // An odd count leaves one backslash over to escape the quote: three before it give one
            // backslash and a literal quote. After an even count the quote stays in text, and the
            // next pass treats it as an opening or closing one.
            if (*text == '"' && count % 2 == 1) {
                *out++ = '"';
                ++text;
            }
        } else if (*text == '"') {
            ++text;
            if (quoted && *text == '"')
                *out++ = *text++;
            else
                quoted = !quoted;
        } else {
            *out++ = *text++;
        }
    }
    *out = 0;
    return text;
}

size_t QuoteBatchArgument(const char* argument, char* quoted)
{
    const unsigned char* text = reinterpret_cast<const unsigned char*>(argument);
    size_t length = strlen(argument);
    bool quote = length == 0 || text[length - 1] == '\\';
    for (const unsigned char* p = text; *p; ++p) {
        // A line break ends the command interpreter's line wherever it is.
        if (*p == '\r' || *p == '\n')
            return BATCH_ARGUMENT_REFUSED;
        // The bytes C2 80 to C2 9F are the C1 controls in UTF-8; p[1] is at worst the terminating
        // null. Other bytes from 0x80 up do not call for quotes.
        if (*p < 0x80 ? !IsPlainForBatch(*p) : (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F))
            quote = true;
    }
    size_t size = 0;
    // With quoted null only size grows, so measuring and writing take the same path and agree on
    // the length.
    auto put = [&](const char* bytes, size_t count) {
        if (quoted)
            memcpy(quoted + size, bytes, count);
        size += count;
    };
    auto putBackslashes = [&](size_t count) {
        for (size_t i = 0; i < count; ++i)
            put("\\", 1);
    };
    if (quote)
        put("\"", 1);
    size_t backslashes = 0;
    for (const unsigned char* p = text; *p; ++p) {
        if (*p == '\\') {
            // The run itself is copied as it comes; the count allows it to be doubled once a quote
            // turns out to follow.
            ++backslashes;
        } else {
            if (*p == '"') {
                // The C runtime reads 2n backslashes and "" inside quotes
                // as n backslashes and one quote.
                putBackslashes(backslashes);
                put("\"", 1);
            } else if (*p == '%') {
                // %cd:~,% is an empty part of the current directory's
                // name: it splits every %NAME% before the interpreter
                // expands it, and leaves the % itself.
                put("%%cd:~,", 7);
            }
            backslashes = 0;
        }
        // Also completes what was begun above: the second quote of a pair, or the last % of
        // %%cd:~,%.
        put(reinterpret_cast<const char*>(p), 1);
    }
    if (quote) {
        // Without the doubling, the last backslash would escape the closing quote.
        putBackslashes(backslashes);
        put("\"", 1);
    }
    return size;
}

char* MakeBatchArguments(const char* arguments, bool* refused)
{
    *refused = false;
    // No argument is longer than the whole text, so one buffer serves them all in turn.
    char* argument = new (std::nothrow) char[strlen(arguments) + 1];
    if (!argument)
        return nullptr;
    // One byte for the terminator, then a space and the quoted length for each argument: a and "b
    // c" need 1 + 2 + 6 = 9.
    size_t size = 1;
    for (const char* rest = arguments; (rest = SplitArgument(rest, argument)) != nullptr;) {
        size_t length = QuoteBatchArgument(argument, nullptr);
        if (length == BATCH_ARGUMENT_REFUSED) {
            *refused = true;
            delete[] argument;
            return nullptr;
        }
        size += 1 + length;
    }
    char* line = new (std::nothrow) char[size];
    if (line) {
        size_t used = 0;
        // Splits the same text again, so the lengths equal those measured and the line fills its
        // buffer exactly.
        for (const char* rest = arguments; (rest = SplitArgument(rest, argument)) != nullptr;) {
            line[used++] = ' ';
            used += QuoteBatchArgument(argument, line + used);
        }
        line[used] = 0;
    }
    delete[] argument;
    return line;
}
