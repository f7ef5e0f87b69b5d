// Stream helpers: GetFileLength, CopyFileBlock, ReadCountedString, ReadInt32.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string>

#include "fs/File.h"
#include "fs/FileIo.h"
#include "harness/FileTree.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"

using namespace sfxtest;

namespace {

std::string Pattern(size_t size)
{
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xFF);
    return bytes;
}

std::string Le32(uint32_t value)
{
    std::string bytes(4, 0);
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

class FileIoTest : public ::testing::Test {
protected:
    // A file holding bytes, for reading.
    std::string MakeFile(const std::string& name, const std::string& bytes)
    {
        std::string path = m_scratch / name;
        WriteFile(path, bytes);
        return path;
    }

    ScratchFolder m_scratch;
};

struct LengthCase {
    size_t size;
    long position; // where the stream stands before the call
};

TEST_F(FileIoTest, GetFileLengthKeepsThePosition)
{
    const LengthCase cases[] = {{0, 0}, {1, 0}, {1, 1}, {5000, 0}, {5000, 1234}, {5000, 5000}};
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " at " + std::to_string(c.position));
        CFile file(MakeFile("length", Pattern(c.size)).c_str(), "rb");
        ASSERT_TRUE(file.IsOpen());
        ASSERT_EQ(fseek(file.Get(), c.position, SEEK_SET), 0);
        EXPECT_EQ(GetFileLength(file.Get()), int32_t(c.size));
        EXPECT_EQ(ftell(file.Get()), c.position);
    }
}

struct CopyCase {
    long offset;    // of the source before the copy
    uint32_t count; // bytes to copy
};

TEST_F(FileIoTest, CopyFileBlockCopiesExactlyTheCountThroughItsBuffer)
{
    const size_t kSize = (1u << 20) + 7; // more than the copy buffer holds
    const std::string source = Pattern(kSize);
    const std::string sourcePath = MakeFile("source", source);
    const CopyCase cases[] = {
        {0, uint32_t(kSize)},
        {5, uint32_t(kSize - 5 - 2)},
        {0, 0},
        {0, 1},
        {0, COPY_BUFFER_SIZE},
        {0, COPY_BUFFER_SIZE + 1},
        {long(kSize) - 3, 3},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.count));
        std::string destinationPath = m_scratch / "destination";
        {
            CFile in(sourcePath.c_str(), "rb");
            CFile out(destinationPath.c_str(), "wb");
            ASSERT_TRUE(in.IsOpen() && out.IsOpen());
            ASSERT_EQ(fseek(in.Get(), c.offset, SEEK_SET), 0);
            EXPECT_EQ(CopyFileBlock(in.Get(), out.Get(), c.count), COPY_OK);
            EXPECT_EQ(ftell(in.Get()), c.offset + long(c.count));
            EXPECT_TRUE(out.Close());
        }
        EXPECT_TRUE(ReadFile(destinationPath) == source.substr(size_t(c.offset), c.count));
    }
}

TEST_F(FileIoTest, CopyFileBlockReportsAShortSource)
{
    const std::string source = Pattern(COPY_BUFFER_SIZE + 100);
    for (uint32_t count : {uint32_t(source.size() + 1), uint32_t(source.size() + 10), uint32_t(4u << 20)}) {
        SCOPED_TRACE(count);
        std::string destinationPath = m_scratch / "destination";
        {
            CFile in(MakeFile("short", source).c_str(), "rb");
            CFile out(destinationPath.c_str(), "wb");
            ASSERT_TRUE(in.IsOpen() && out.IsOpen());
            EXPECT_EQ(CopyFileBlock(in.Get(), out.Get(), count), COPY_READ_FAILED);
        }
        // What could be read was passed on.
        EXPECT_TRUE(ReadFile(destinationPath) == source);
    }
}

TEST_F(FileIoTest, CopyFileBlockReportsAFailingDestination)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device that takes a stream opened for writing and then refuses the bytes";
#else
    CFile in(MakeFile("source", Pattern(1u << 20)).c_str(), "rb");
    CFile out("/dev/full", "wb");
    ASSERT_TRUE(in.IsOpen() && out.IsOpen());
    EXPECT_EQ(CopyFileBlock(in.Get(), out.Get(), 1u << 20), COPY_WRITE_FAILED);
#endif
}

struct CountedCase {
    const char* name;
    std::string bytes;  // the stream, followed by the marker byte '#'
    int32_t available;
    int32_t result;
    const char* text;   // afterwards; the text starts as "before"
    long position;      // afterwards, for an accepted string
};

TEST_F(FileIoTest, ReadCountedStringReadsWhatFitsAndRefusesTheRest)
{
    const CountedCase cases[] = {
        {"empty", Le32(0), 4, 4, "", 4},
        {"text", Le32(3) + "abc", 7, 7, "abc", 7},
        {"text with room", Le32(3) + "abc", 100, 7, "abc", 7},
        {"zero byte inside", Le32(5) + std::string("ab\0cd", 5), 9, 9, "ab", 9},
        {"little endian", Le32(0x100) + std::string(0x100, 'x'), 0x104, 0x104, nullptr, 0x104},
        {"one byte too long", Le32(3) + "abc", 6, -1, "before", 0},
        {"no room for the length", Le32(0), 3, -1, "before", 0},
        {"all ones", Le32(0xFFFFFFFFu) + "abc", 0x7FFFFFFF, -1, "before", 0},
        {"largest positive", Le32(0x7FFFFFFFu) + "abc", 0x7FFFFFFF, -1, "before", 0},
        {"sign bit", Le32(0x80000000u) + "abc", 0x7FFFFFFF, -1, "before", 0},
        {"short read", Le32(10) + "abc", 100, -1, "before", 0},
        {"short length", std::string("\x03\x00", 2), 100, -1, "before", 0},
    };
    for (const CountedCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFile file(MakeFile("counted", c.bytes + "#").c_str(), "rb");
        ASSERT_TRUE(file.IsOpen());
        CStr text("before");
        EXPECT_EQ(ReadCountedString(file.Get(), text, c.available), c.result);
        if (c.text)
            EXPECT_STREQ(text.m_text, c.text);
        else
            EXPECT_EQ(std::string(text.m_text), c.bytes.substr(4));
        if (c.result >= 0) {
            // The stream stands behind all L bytes.
            EXPECT_EQ(ftell(file.Get()), c.position);
            EXPECT_EQ(fgetc(file.Get()), '#');
        }
    }
}

struct Int32Case {
    std::string bytes;
    bool read;
    int32_t value;
};

TEST_F(FileIoTest, ReadInt32ReadsLittleEndian)
{
    const Int32Case cases[] = {
        {"\x01\x02\x03\x04", true, 0x04030201},
        {"\xFF\xFF\xFF\xFF", true, -1},
        {std::string("\x00\x00\x00\x80", 4), true, INT32_MIN},
        {"\x01\x02\x03", false, 0},
        {"", false, 0},
    };
    for (const Int32Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        CFile file(MakeFile("int", c.read ? c.bytes + "#" : c.bytes).c_str(), "rb");
        ASSERT_TRUE(file.IsOpen());
        int32_t value = 0;
        EXPECT_EQ(ReadInt32(file.Get(), value), c.read);
        if (c.read) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(fgetc(file.Get()), '#');
        }
    }
}

} // namespace
