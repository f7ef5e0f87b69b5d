// SPDX-License-Identifier: Zlib
// How the harness reads boxes: the MessageBoxA calls of a Wine relay trace
// and the "Error: " lines on the native stub's stderr.
#include "StubRunner.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

TEST(RelayTrace, MessageBoxCallsAreUnescaped)
{
    std::string trace =
        "0024:trace:relay:load_list L\"RelayInclude\" = L\"user32.MessageBoxA\"\n"
        "0024:Call user32.MessageBoxA(00000000,00b45c10 \"Archive is bad or corrupted.\\nCan not open file "
        "Z:\\\\p\\\\100%s\\\\install.z01.\",00422078 \"Error\",00000010) ret=0040f705\n"
        "0024:Ret  user32.MessageBoxA() retval=ffffffff ret=0040f705\n"
        "0030:Call user32.MessageBoxA(0001002a,00b45c10 \"say \\\"hi\\\"\\t\\x01\"...,00422078 \"Other\",00000000) "
        "ret=0040f705\n";
    std::vector<Box> boxes = ParseRelayBoxes(trace);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Archive is bad or corrupted.\nCan not open file Z:\\p\\100%s\\install.z01.");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].style, 0x10u);
    EXPECT_FALSE(boxes[0].hasOwner);
    EXPECT_FALSE(boxes[0].truncated);
    EXPECT_EQ(boxes[1].text, "say \"hi\"\t\x01");
    EXPECT_TRUE(boxes[1].truncated);
    EXPECT_TRUE(boxes[1].hasOwner);
    EXPECT_EQ(boxes[1].caption, "Other");
    EXPECT_EQ(boxes[1].style, 0u);
}

TEST(StderrBoxes, OneLinePerBoxAndTextsOverSeveralLines)
{
    std::vector<Box> boxes =
        ParseStderrBoxes("Error: Archive is bad or corrupted.\nCan not open file /p/x.z01.\nError: Can not get file name.\n");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Archive is bad or corrupted.\nCan not open file /p/x.z01.");
    // A text that ends its own line gets no second line feed: on stderr it
    // reads as the text without it.
    EXPECT_EQ(boxes[1].text, "Can not get file name.");
    EXPECT_TRUE(ParseStderrBoxes("").empty());
}

} // namespace
} // namespace e2e
