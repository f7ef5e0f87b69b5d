// SPDX-License-Identifier: Zlib
// The longest paths each target takes, and the first it refuses: natively
// the system's own limits (PATH_MAX for a path, NAME_MAX for one name),
// on Windows MAX_PATH counted in the UTF-16 units Windows counts, so that
// a name of 200 Japanese characters (600 bytes of UTF-8) installs. A name
// past the limit is refused by the name rule, naming it, before anything
// is written.
#include "StubCase.h"

namespace e2e {
namespace {

// count characters of a Japanese text, as UTF-8 (3 bytes each).
std::string Japanese(size_t count)
{
    static const char* const kCharacters[] = {"\xE6\x97\xA5", "\xE6\x9C\xAC", "\xE8\xAA\x9E", "\xE5\x90\x8D",
                                              "\xE5\x89\x8D", "\xE9\x95\xB7"}; // 日本語名前長
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += kCharacters[i % 6];
    return text;
}

// An ASCII path of exactly length bytes, in folders of 200-byte names.
std::string LongAsciiPath(size_t length)
{
    std::string path;
    char folder = 'a';
    while (length - path.size() > 210) {
        path += std::string(200, folder++) + "/";
    }
    return path + std::string(length - path.size() - 4, 'z') + ".txt";
}

class PathLimitTest : public TargetTest {
protected:
    // The length of the working folder's path with the separator after it,
    // as the stub sees it (bytes natively, characters on Windows, where
    // the temporary directory's path is ASCII): sNN.tmp and a separator.
    size_t WorkPrefix() const { return T().HostPath(m_ws.Tmp()).size() + std::string("/s00.tmp/").size(); }

    void Run(const std::vector<pack::ZipEntry>& files, const char* refused)
    {
        std::vector<pack::ZipEntry> entries = {ProgramEntry(T().SetupName())};
        entries.insert(entries.end(), files.begin(), files.end());
        pack::PackageOptions options;
        options.setupName = T().SetupName();
        WritePackage(FirstVolume(), entries, options);
        m_ws.Seal();

        RunResult result = T().Run(Request());

        if (!refused) {
            ExpectNoBox(result);
            ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", m_ws.Tmp());
        } else if (!result.boxes.empty() && result.boxes[0].truncated) {
            // Wine's trace cuts long texts: the beginning must be the name's.
            std::string begins = std::string("File ") + refused;
            begins.resize(40);
            EXPECT_EQ(result.boxes.size(), 1u) << result.Describe();
            EXPECT_EQ(result.boxes[0].text.compare(0, begins.size(), begins), 0) << result.Describe();
            EXPECT_EQ(result.boxes[0].caption, "Error");
        } else {
            ExpectBox(result, Quote(std::string("File ") + refused + " is bad or corrupted."));
        }
        if (refused) {
            EXPECT_FALSE(fs::exists(ReportPath())) << "the setup program ran";
        }
        ExpectNothingLeft();
    }
};

TEST_P(PathLimitTest, TheLongestPathsInstall)
{
    if (T().Kind() == TargetKind::Native) {
        // A path of 4,000 bytes, and a name of 255.
        Run({FileEntry(LongAsciiPath(4000 - WorkPrefix()), "deep\n"), FileEntry(std::string(251, 'n') + ".txt", "long\n")},
            nullptr);
    } else {
        // 200 characters in three names (each within the 255 bytes that
        // Wine's Unix file system takes for one name).
        std::string name = Japanese(66) + "/" + Japanese(66) + "/" + Japanese(62) + ".txt";
        ASSERT_LT(WorkPrefix() + 200, 260u);
        Run({FileEntry(name, "nihongo\n")}, nullptr);
    }
}

TEST_P(PathLimitTest, APathPastTheLimitIsRefusedByName)
{
    std::string name;
    if (T().Kind() == TargetKind::Native)
        name = LongAsciiPath(4096 - WorkPrefix());
    else
        name = Japanese(80) + "/" + Japanese(80) + "/" + Japanese(94) + ".txt"; // 260 characters
    Run({FileEntry(name, "never written\n")}, name.c_str());
}

INSTANTIATE_TEST_SUITE_P(E2e, PathLimitTest, ::testing::ValuesIn(Targets()), TargetNamer());

} // namespace
} // namespace e2e
