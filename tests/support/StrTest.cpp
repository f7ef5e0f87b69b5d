// SPDX-License-Identifier: Zlib
// CStr: the buffer rule (a text that fits is copied into the buffer, one
// that does not gets a fresh buffer of exactly its size) and the text
// operations.
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "support/Str.h"

namespace {

TEST(StrTest, DefaultIsEmptyAndEachAppendBeyondCapacityReallocatesExactly)
{
    CStr text;
    ASSERT_NE(text.m_text, nullptr);
    EXPECT_STREQ(text.m_text, "");
    EXPECT_EQ(text.m_capacity, 0u);

    text.Append("abc");
    EXPECT_STREQ(text.m_text, "abc");
    EXPECT_EQ(text.m_capacity, 3u);

    text.Append("d");
    EXPECT_STREQ(text.m_text, "abcd");
    EXPECT_EQ(text.m_capacity, 4u);
}

// Successive Assign calls on one string made with capacity 16.
struct AssignStep {
    const char* text;
    uint32_t capacity; // afterwards
    bool sameBuffer;   // copied into the buffer in use (otherwise a fresh one,
                       // which the allocator may place at the old address)
};

TEST(StrTest, AssignReusesTheBufferWhileTheTextFits)
{
    const AssignStep steps[] = {
        {"setup.exe", 16, true},
        {"0123456789abcdef", 16, true},      // exactly the capacity
        {"0123456789abcdefghij", 20, false}, // 20 characters: a fresh exact buffer
        {"ab", 20, true},
        {"", 20, true},
        {"0123456789abcdefghijk", 21, false},
    };
    CStr text(uint32_t(16));
    EXPECT_STREQ(text.m_text, "");
    EXPECT_EQ(text.m_capacity, 16u);
    for (const AssignStep& step : steps) {
        SCOPED_TRACE(step.text);
        const char* before = text.m_text;
        text.Assign(step.text);
        EXPECT_STREQ(text.m_text, step.text);
        EXPECT_EQ(text.m_capacity, step.capacity);
        if (step.sameBuffer) {
            EXPECT_EQ(text.m_text, before);
        }
    }
}

TEST(StrTest, AppendReusesTheBufferWhileTheTextFits)
{
    CStr text(uint32_t(6));
    const char* buffer = text.m_text;
    text.Append("abc").Append("def");
    EXPECT_STREQ(text.m_text, "abcdef");
    EXPECT_EQ(text.m_text, buffer);
    EXPECT_EQ(text.m_capacity, 6u);

    text.Append("");
    EXPECT_EQ(text.m_text, buffer);
    EXPECT_EQ(text.m_capacity, 6u);

    text.Append("g");
    EXPECT_STREQ(text.m_text, "abcdefg");
    EXPECT_EQ(text.m_capacity, 7u);
}

TEST(StrTest, CopiesAreDeepAndSizedToTheText)
{
    CStr original(uint32_t(16));
    original.Assign("abc");
    CStr copy(original);
    EXPECT_STREQ(copy.m_text, "abc");
    EXPECT_EQ(copy.m_capacity, 3u);
    EXPECT_NE(copy.m_text, original.m_text);

    copy.m_text[0] = 'x';
    EXPECT_STREQ(original.m_text, "abc");

    // Copy assignment is Assign: the target keeps its own, larger buffer.
    CStr target(uint32_t(10));
    const char* buffer = target.m_text;
    target = original;
    EXPECT_STREQ(target.m_text, "abc");
    EXPECT_EQ(target.m_text, buffer);
    EXPECT_EQ(target.m_capacity, 10u);
}

TEST(StrTest, AssigningItselfOrPartOfItselfIsSafe)
{
    CStr text(uint32_t(12));
    text.Assign("abcdef");
    const char* buffer = text.m_text;

    text.Assign(text);
    text.Assign(text.m_text);
    EXPECT_STREQ(text.m_text, "abcdef");
    EXPECT_EQ(text.m_text, buffer);
    EXPECT_EQ(text.m_capacity, 12u);

    // The tail of its own text moves to the front (the regions overlap).
    text.Assign(text.m_text + 2);
    EXPECT_STREQ(text.m_text, "cdef");
    EXPECT_EQ(text.m_capacity, 12u);
}

TEST(StrTest, AppendingItselfDoublesTheText)
{
    CStr roomy(uint32_t(12));
    roomy.Assign("abc");
    roomy.Append(roomy); // in place
    EXPECT_STREQ(roomy.m_text, "abcabc");
    EXPECT_EQ(roomy.m_capacity, 12u);

    CStr exact("abc");
    exact.Append(exact); // reallocates
    EXPECT_STREQ(exact.m_text, "abcabc");
    EXPECT_EQ(exact.m_capacity, 6u);
}

TEST(StrTest, ConcatLeavesTheStringAndSizesTheResult)
{
    CStr name(uint32_t(40));
    name.Assign("C:\\TEMP\\s3.");
    CStr joined = name.Concat("zip");
    EXPECT_STREQ(joined.m_text, "C:\\TEMP\\s3.zip");
    EXPECT_EQ(joined.m_capacity, 14u);
    EXPECT_STREQ(name.m_text, "C:\\TEMP\\s3.");
    EXPECT_EQ(name.m_capacity, 40u);
}

struct LeftCase {
    const char* text;
    int32_t count;
    const char* result;
};

TEST(StrTest, LeftTakesTheCountAsCapacity)
{
    const LeftCase cases[] = {
        {"C:\\TEMP\\abc.zip", 7, "C:\\TEMP"},
        {"C:\\TEMP\\abc.zip", 0, ""},
        {"C:\\TEMP\\abc.zip", 15, "C:\\TEMP\\abc.zip"},
        {"abc", 40, "abc"},
        {"", 5, ""},
    };
    for (const LeftCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.count));
        CStr text(c.text);
        CStr left = text.Left(c.count);
        EXPECT_STREQ(left.m_text, c.result);
        EXPECT_EQ(left.m_capacity, uint32_t(c.count));
        // The spare room is zero-filled, terminator included.
        for (int32_t i = int32_t(strlen(c.result)); i <= c.count; ++i)
            EXPECT_EQ(left.m_text[i], 0) << "index " << i;
    }
}

TEST(StrTest, BufferAndCountReadsNoFurtherThanTheCount)
{
    // No terminator inside the count: exactly count bytes are read (the
    // sanitizer sees any byte more).
    char* raw = new char[3]{'x', 'y', 'z'};
    CStr text(raw, 3);
    delete[] raw;
    EXPECT_STREQ(text.m_text, "xyz");
    EXPECT_EQ(text.m_capacity, 3u);

    CStr roomy("ab", 8);
    EXPECT_STREQ(roomy.m_text, "ab");
    EXPECT_EQ(roomy.m_capacity, 8u);
    const char* buffer = roomy.m_text;
    roomy.Assign("abcdefgh");
    EXPECT_EQ(roomy.m_text, buffer);
}

struct ReverseFindCase {
    const char* text;
    char c;
    int32_t index;
};

TEST(StrTest, ReverseFindGivesTheLastIndexOrMinusOne)
{
    const ReverseFindCase cases[] = {
        {"C:\\TEMP\\abc.zip", '\\', 7},
        {"abc.zip", '\\', -1},
        {"\\", '\\', 0},
        {"a.b.c", '.', 3},
        {"", '.', -1},
    };
    for (const ReverseFindCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CStr(c.text).ReverseFind(c.c), c.index);
    }
}

struct ReplaceCase {
    const char* text;
    const char* find;
    const char* replacement;
    const char* result;
};

TEST(StrTest, ReplaceAllGoesLeftToRightWithoutOverlap)
{
    const ReplaceCase cases[] = {
        {"dir/sub/file.txt", "/", "\\", "dir\\sub\\file.txt"},
        {"file.txt", "/", "\\", "file.txt"},
        {"aaa", "aa", "b", "ba"},
        {"aaaa", "aa", "b", "bb"},
        {"/a/", "/", "--", "--a--"},    // grows
        {"a--b--", "--", "", "ab"},     // shrinks
        {"a/b", "/", "//", "a//b"},     // what is inserted is not searched again
        {"", "/", "x", ""},
        {"abc", "abc", "xyz", "xyz"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.text);
        CStr text(c.text);
        const char* buffer = text.m_text;
        uint32_t capacity = text.m_capacity;
        text.ReplaceAll(c.find, c.replacement);
        EXPECT_STREQ(text.m_text, c.result);
        uint32_t length = uint32_t(strlen(c.result));
        if (length <= capacity) {
            // The result fits: the buffer and capacity stay.
            EXPECT_EQ(text.m_text, buffer);
            EXPECT_EQ(text.m_capacity, capacity);
        } else {
            EXPECT_EQ(text.m_capacity, length);
        }
    }
}

struct EndsWithCase {
    const char* text;
    const char* tail;
    bool ignoreCase;
    bool result;
};

TEST(StrTest, EndsWithFoldsAsciiLettersOnly)
{
    const EndsWithCase cases[] = {
        {"C:\\T\\SETUP.EXE", "setup.exe", true, true},
        {"C:\\T\\SETUP.EXE", "setup.exe", false, false},
        {"C:\\T\\setup.exe", "setup.exe", false, true},
        {"exe", "setup.exe", true, false}, // tail longer than the text
        {"abc", "", false, true},
        {"abc", "", true, true},
        {"", "", false, true},
        {"setup.exe", "setup.exe", false, true},
        {"setup.exe", "SETUP.EXE", true, true},
        {"xsetup.exe", "setup.ex", true, false},
        // Only A-Z and a-z fold: neither the neighbours of the letters in
        // ASCII nor letters beyond it.
        {"a@", "a`", true, false},
        {"a[", "a{", true, false},
        {"a^", "a~", true, false},
        {"\xC4.txt", "\xE4.txt", true, false},
        {"\xC4.TXT", "\xC4.txt", true, true},
    };
    for (const EndsWithCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.tail + (c.ignoreCase ? " (any case)" : ""));
        EXPECT_EQ(CStr(c.text).EndsWith(c.tail, c.ignoreCase), c.result);
    }
}

TEST(StrTest, DupStringCopiesWithTheTerminator)
{
    EXPECT_EQ(DupString(nullptr), nullptr);
    const char text[] = "path";
    char* copy = DupString(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, "path");
    delete[] copy;
}

} // namespace
