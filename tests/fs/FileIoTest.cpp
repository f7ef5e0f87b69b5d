// SPDX-License-Identifier: Zlib
// Reading at offsets and copying: GetFileLength, CopyFileBlock,
// ReadCountedString, the integer readers.
#include <gtest/gtest.h>

#include <string>

#include "fs/File.h"
#include "fs/FileIo.h"
#include "platform/FaultInjection.h"
#include "harness/FileTree.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"

using namespace sfxtest;

namespace {

// Fills byte i from i * 131 plus i / 251. The product alone repeats after 256 bytes; the quotient
// grows by one each 251 bytes and breaks that. Byte 0 is 0 and byte 256 is 1, so data taken 256
// bytes too early or late compares as different.
std::string Pattern(size_t size)
{
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xFF);
    return bytes;
}

// The length field as the test files hold it, lowest byte first: 0x100 gives 00 01 00 00. Shifting
// the value keeps this the same on a host of either byte order.
std::string Le32(uint32_t value)
{
    std::string bytes(4, 0);
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

class FileIoTest : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT has ended a test early, so call counting does not carry over
    // into the next test.
    void TearDown() override { StopCountingCalls(); }

    FileHandle Open(const std::string& path) { return OpenForReading(path.c_str()); }
    FileHandle Create(const std::string& path)
    {
        // The copy cases reuse one destination name. What an earlier case left there has to go
        // before CreateNewFile; the first time there is nothing to delete, so the result is not
        // looked at.
        DeletePath(path.c_str());
        return CreateNewFile(path.c_str(), 0644, nullptr);
    }

    // A file holding bytes, for reading.
    std::string MakeFile(const std::string& name, const std::string& bytes)
    {
        std::string path = m_scratch / name;
        WriteFile(path, bytes);
        return path;
    }

    // GoogleTest builds a new fixture for each test, so tests do not share files, but the cases
    // looped over within one test do.
    ScratchFolder m_scratch;
};

TEST_F(FileIoTest, GetFileLengthGivesTheSize)
{
    for (size_t size : {size_t(0), size_t(1), size_t(5000)}) {
        SCOPED_TRACE(size);
        CFile file(Open(MakeFile("length", Pattern(size))));
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(GetFileLength(file.Get()), int64_t(size));
    }
}

struct CopyCase {
    uint64_t offset; // in the source
    uint64_t count;  // bytes to copy
};

TEST_F(FileIoTest, CopyFileBlockCopiesExactlyTheCountThroughItsBuffer)
{
    const size_t kSize = 2 * COPY_BUFFER_SIZE + 7; // more than the copy buffer holds
    const std::string source = Pattern(kSize);
    const std::string sourcePath = MakeFile("source", source);
    // The second case starts at 5 and stops 2 bytes before the end: exactly 2 * COPY_BUFFER_SIZE
    // bytes, with source left over that must not be copied. The others sit at zero, on both sides
    // of one full buffer, and at the last 3 bytes of the file.
    const CopyCase cases[] = {
        {0, kSize}, {5, kSize - 5 - 2}, {0, 0}, {0, 1}, {0, COPY_BUFFER_SIZE}, {0, COPY_BUFFER_SIZE + 1}, {kSize - 3, 3},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.count));
        std::string destinationPath = m_scratch / "destination";
        {
            // Both files belong to this inner block, so they are gone before the destination is
            // read back.
            CFile in(Open(sourcePath));
            CFile out(Create(destinationPath));
            ASSERT_TRUE(in.IsOpen() && out.IsOpen());
            EXPECT_EQ(CopyFileBlock(in.Get(), c.offset, out.Get(), c.count), COPY_OK);
            // Closing is checked on its own because a system may report a failed write only then.
            EXPECT_TRUE(out.Close());
        }
        EXPECT_TRUE(ReadFile(destinationPath) == source.substr(size_t(c.offset), size_t(c.count)));
    }
}

TEST_F(FileIoTest, CopyFileBlockReportsAShortSource)
{
    const std::string source = Pattern(COPY_BUFFER_SIZE + 100);
    // The first count asks for a single byte more than the source holds, which must already fail.
    for (uint64_t count : {uint64_t(source.size() + 1), uint64_t(source.size() + 10), uint64_t(4u << 20)}) {
        SCOPED_TRACE(count);
        std::string destinationPath = m_scratch / "destination";
        {
            CFile in(Open(MakeFile("short", source)));
            CFile out(Create(destinationPath));
            ASSERT_TRUE(in.IsOpen() && out.IsOpen());
            EXPECT_EQ(CopyFileBlock(in.Get(), 0, out.Get(), count), COPY_READ_FAILED);
        }
        // What could be read was passed on.
        EXPECT_TRUE(ReadFile(destinationPath) == source);
    }
}

struct FailingCopyCase {
    const char* label;
    int kind;
    FileFailure why;
    CopyResult result;
};

// Every failure of the calls a copy makes, on every target: through the
// system-call table.
TEST_F(FileIoTest, CopyFileBlockReportsEachFailingCall)
{
    const FailingCopyCase cases[] = {
        {"read fails", CALL_READ, FILE_FAILED, COPY_READ_FAILED},
        {"write fails", CALL_WRITE, FILE_FAILED, COPY_WRITE_FAILED},
        {"disk full", CALL_WRITE, FILE_DISK_FULL, COPY_DISK_FULL},
    };
    const std::string sourcePath = MakeFile("source", Pattern(3 * COPY_BUFFER_SIZE));
    for (const FailingCopyCase& c : cases) {
        // The source is three buffers long, so the copy has a first, a middle and a last call to
        // fail, and the result must be the same for each.
        for (uint64_t nth = 1; nth <= 3; ++nth) {
            SCOPED_TRACE(std::string(c.label) + " at call " + std::to_string(nth));
            CFile in(Open(sourcePath));
            CFile out(Create(m_scratch / "destination"));
            ASSERT_TRUE(in.IsOpen() && out.IsOpen());
            // Set only once both files are open, so that the failure meets the copy and not the
            // preparation. It is switched off again before the next pass opens its files.
            FailCall(c.kind, nth, c.why);
            EXPECT_EQ(CopyFileBlock(in.Get(), 0, out.Get(), 3 * COPY_BUFFER_SIZE), c.result);
            StopCountingCalls();
        }
    }
}

struct CountedCase {
    const char* name;
    std::string bytes;  // the file, from offset 0
    // The most bytes the string may take up, its 4-byte length included: "abc" needs 7, so 6 is
    // refused.
    int64_t available;
    // Bytes used, length field included, or -1 when refused. The offset is not part of it.
    int64_t result;
    const char* text;   // afterwards; the text starts as "before"
};

TEST_F(FileIoTest, ReadCountedStringReadsWhatFitsAndRefusesTheRest)
{
    // Read in the wrong byte order, 0x100 would be 65536 and exceed the 0x104 available. The three
    // huge lengths would turn negative or wrap in 32-bit arithmetic: 0xFFFFFFFF + 4 becomes 3,
    // which would seem to fit. "short read" passes the limit, as 14 is below 100, and fails only
    // because the file ends.
    const CountedCase cases[] = {
        {"empty", Le32(0), 4, 4, ""},
        {"text", Le32(3) + "abc", 7, 7, "abc"},
        {"text with room", Le32(3) + "abc", 100, 7, "abc"},
        {"zero byte inside", Le32(5) + std::string("ab\0cd", 5), 9, 9, "ab"},
        {"little endian", Le32(0x100) + std::string(0x100, 'x'), 0x104, 0x104, nullptr},
        {"one byte too long", Le32(3) + "abc", 6, -1, "before"},
        {"no room for the length", Le32(0), 3, -1, "before"},
        {"all ones", Le32(0xFFFFFFFFu) + "abc", 0x7FFFFFFF, -1, "before"},
        {"largest positive", Le32(0x7FFFFFFFu) + "abc", 0x7FFFFFFF, -1, "before"},
        {"sign bit", Le32(0x80000000u) + "abc", 0x7FFFFFFF, -1, "before"},
        {"short read", Le32(10) + "abc", 100, -1, "before"},
        {"short length", std::string("\x03\x00", 2), 100, -1, "before"},
    };
    for (const CountedCase& c : cases) {
        for (uint64_t offset : {uint64_t(0), uint64_t(3)}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(offset));
            CFile file(Open(MakeFile("counted", std::string(size_t(offset), '#') + c.bytes)));
            ASSERT_TRUE(file.IsOpen());
            // Made anew for each pass, so a refusal that touched the text would show.
            CStr text("before");
            EXPECT_EQ(ReadCountedString(file.Get(), offset, text, c.available), c.result);
            // A null text stands for a string compared with the file's own bytes behind the
            // length. EXPECT_STREQ stops at the first zero byte, so for "zero byte inside" it sees
            // just "ab".
            if (c.text)
                EXPECT_STREQ(text.m_text, c.text);
            else
                EXPECT_EQ(std::string(text.m_text), c.bytes.substr(4));
        }
    }
}

struct IntegerCase {
    std::string bytes;
    // One flag serves both readers, since the failing cases hold under 4 bytes, too few for
    // either.
    bool read;
    uint64_t value; // the bytes' first 8, 4 as a 32-bit integer
};

TEST_F(FileIoTest, IntegersAreReadLittleEndianAtTheirOffset)
{
    const IntegerCase cases[] = {
        {"\x01\x02\x03\x04\x05\x06\x07\x08", true, 0x0807060504030201ull},
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", true, UINT64_MAX},
        {std::string("\x00\x00\x00\x80\x00\x00\x00\x80", 8), true, 0x8000000080000000ull},
        {"\x01\x02\x03", false, 0},
        {"", false, 0},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        // The two leading bytes make the offset matter: with "\x01\x02\x03" the file is 5 bytes
        // long, and a 32-bit read from 0 would wrongly succeed.
        CFile file(Open(MakeFile("int", "##" + c.bytes)));
        ASSERT_TRUE(file.IsOpen());
        int32_t value32 = 0;
        uint64_t value64 = 0;
        EXPECT_EQ(ReadInt32At(file.Get(), 2, value32), c.read);
        EXPECT_EQ(ReadUInt64At(file.Get(), 2, value64), c.read);
        if (c.read) {
            // Compared unsigned, as 0x80000000 is negative in an int32_t. The cast of the expected
            // value keeps its low half, 0x04030201 in the first case.
            EXPECT_EQ(uint32_t(value32), uint32_t(c.value));
            EXPECT_EQ(value64, c.value);
        }
    }
}

} // namespace
