// SPDX-License-Identifier: Zlib
// SHA-256 on both code paths (the SHA instructions where this processor has
// them, and the portable code): the FIPS 180 examples, random data of every
// length around the block boundaries fed in uneven pieces, and natively
// the system's sha256sum over random files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextForms.h"
#include "package/Sha256.h"
#include "harness/ChildProcess.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"

namespace {

using namespace sfxtest;

// The size is passed on explicitly because a digest may contain zero bytes, at which a C string
// would end.
std::string Hex(const unsigned char* bytes, size_t size)
{
    return pack::HexText(std::string(reinterpret_cast<const char*>(bytes), size));
}

// The digest of data fed in pieces of the sizes given, round and round.
std::string Digest(const std::string& data, bool accelerated, const std::vector<size_t>& pieces = {size_t(-1)})
{
    // The default piece, size_t(-1), is cut down by min to the whole of data, so one Update takes
    // it all. With {1, 63, 64, 65, 7}, 112 bytes go in as 1, 63 and 48. Empty data skips the loop,
    // so Finish runs without any Update. The list needs at least one entry, and not zeros alone,
    // or the loop would never end.
    CSha256 hash(accelerated);
    size_t at = 0;
    for (size_t i = 0; at < data.size(); ++i) {
        size_t size = std::min(pieces[i % pieces.size()], data.size() - at);
        hash.Update(data.data() + at, size);
        at += size;
    }
    unsigned char digest[SHA256_DIGEST_SIZE];
    hash.Finish(digest);
    return Hex(digest, sizeof(digest));
}

// The values to pass as accelerated: false for the portable code in every run, and true only where
// the processor has the instructions.
std::vector<bool> Paths()
{
    std::vector<bool> paths{false};
    if (CSha256::HasShaInstructions())
        paths.push_back(true);
    return paths;
}

TEST(Sha256, GivesTheFips180Examples)
{
    struct Example {
        std::string message;
        const char* digest;
    };
    // The 56-byte message is the awkward one: its padding and 8-byte length no longer fit its own
    // 64-byte block, so a second block is needed.
    const Example examples[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (bool accelerated : Paths())
        for (const Example& example : examples) {
            SCOPED_TRACE(std::string(accelerated ? "SHA instructions, " : "portable, ") +
                         std::to_string(example.message.size()) + " bytes");
            EXPECT_EQ(Digest(example.message, accelerated), example.digest);
            // The same digest must come out when the pieces do not line up with the blocks. The
            // first two fill a block exactly, the third is a whole block and the fourth runs one
            // byte over.
            EXPECT_EQ(Digest(example.message, accelerated, {1, 63, 64, 65, 7}), example.digest);
        }
}

TEST(Sha256, BothPathsAgreeAtEveryLengthAroundTheBlocks)
{
    // Without the instructions only one path exists, and there would be nothing to compare it
    // with.
    if (!CSha256::HasShaInstructions())
        GTEST_SKIP() << "this processor has no SHA instructions";
    const std::string data = NoiseBytes(5000, 7);
    // Covers the boundaries at 64, 128, 192 and 256 bytes with each length on either side. ASSERT
    // stops at the first length that differs instead of reporting up to 301 failures.
    for (size_t size = 0; size <= 300; ++size)
        ASSERT_EQ(Digest(data.substr(0, size), true), Digest(data.substr(0, size), false)) << size << " bytes";
    // Uneven pieces on one path are held against a single piece on the other. 4096 bytes are
    // exactly 64 blocks; 4999 and 5000 leave 7 and 8 bytes over.
    for (size_t size : {size_t(1000), size_t(4096), size_t(4999), size_t(5000)})
        EXPECT_EQ(Digest(data.substr(0, size), true, {3, 100, 1, 64}), Digest(data.substr(0, size), false))
            << size << " bytes";
}

#ifndef _WIN32
TEST(Sha256, AgreesWithSha256sum)
{
    ScratchFolder scratch;
    // 55 bytes are the most that fit one block with the padding byte and the 8-byte length (55 + 1
    // + 8 = 64), 56 spill into a second, and 64 fill a block before any padding.
    for (size_t size : {size_t(55), size_t(56), size_t(64), size_t(100000), size_t(3u << 20)}) {
        std::string data = NoiseBytes(size, uint32_t(size));
        std::string path = scratch / "data.bin";
        WriteFile(path, data);
        RunOptions options;
        options.logFolder = scratch.Path();
        ChildResult result = RunProgram({"sha256sum", path}, options);
        ASSERT_EQ(result.code, 0) << result.err;
        // The tool prints 64 hex digits ahead of the file name; a shorter output must fail here
        // and not in the comparison below.
        ASSERT_GE(result.out.size(), 64u) << result.out;
        // At 256 KiB a piece, the 3 MiB file takes twelve updates and the smaller ones take one.
        for (bool accelerated : Paths())
            EXPECT_EQ(Digest(data, accelerated, {size_t(256 * 1024)}), result.out.substr(0, 64)) << size << " bytes";
    }
}
#endif

} // namespace
