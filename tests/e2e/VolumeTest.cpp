// SPDX-License-Identifier: Zlib
// Joining the archive from its volumes, on both targets: the naming of
// continuation volumes, empty and overlong volumes, volumes that are not
// needed, and the boxes for volumes that are missing.
#include "StubCase.h"

namespace e2e {
namespace {

enum class Tweak {
    None,
    EmptyVolume,    // an empty volume inserted as number 2
    UnneededVolume, // a junk volume next to a package that needs none
    DecoyOutside,   // junk where a dot in the folder name would lead
};

struct VolumeRow {
    const char* label;
    const char* prefix;
    const char* folder; // of the first volume, below pkg/
    int volumes;        // continuation volumes
    Tweak tweak;
};

const VolumeRow kVolumeRows[] = {
    {"one_volume", "z", "", 0, Tweak::None},
    {"volumes_not_needed_are_not_read", "z", "", 0, Tweak::UnneededVolume},
    {"several_volumes", "z", "", 5, Tweak::None},
    {"empty_prefix", "", "", 3, Tweak::None},
    {"longer_prefix", "disk", "", 2, Tweak::None},
    {"more_than_a_hundred", "z", "", 104, Tweak::None},
    {"dotted_folder", "z", "x.dir", 2, Tweak::DecoyOutside},
    {"empty_volume_is_skipped", "z", "", 3, Tweak::EmptyVolume},
};

using VolumeTest = TableTest<VolumeRow>;

std::vector<size_t> EvenPieces(size_t archiveSize, int volumes)
{
    size_t size = archiveSize / size_t(volumes + 1);
    return std::vector<size_t>(size_t(volumes + 1), size);
}

TEST_P(VolumeTest, JoinsTheArchiveAndInstalls)
{
    fs::path first = m_ws.Pkg() / R().folder / T().FirstVolumeName();
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.insert(entries.begin(), ProgramEntry(T().SetupName()));
    std::string archive = Archive(entries);
    std::vector<fs::path> volumes =
        WriteSplit(first, T().SetupName(), R().prefix, archive, EvenPieces(archive.size(), R().volumes));
    ASSERT_EQ(volumes.size(), size_t(R().volumes));
    if (R().volumes > 100) {
        ASSERT_EQ(volumes[99].extension().string(), std::string(".") + R().prefix + "100");
    }

    switch (R().tweak) {
    case Tweak::None:
        break;
    case Tweak::EmptyVolume:
        for (size_t i = volumes.size(); i >= 2; --i)
            fs::rename(volumes[i - 1], VolumeName(first, R().prefix, int(i + 1)));
        WriteFile(VolumeName(first, R().prefix, 2), "");
        break;
    case Tweak::UnneededVolume:
        WriteFile(VolumeName(first, R().prefix, 1), NoiseBytes(1000, 3));
        break;
    case Tweak::DecoyOutside:
        for (int i = 1; i <= 2; ++i)
            WriteFile(m_ws.Pkg() / ("x." + std::string(R().prefix) + "0" + std::to_string(i)), NoiseBytes(500, 9));
        break;
    }
    m_ws.Seal();

    RunRequest request = Request();
    request.program = first;
    RunResult result = T().Run(request);

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, T().SetupName(), "", m_ws.Tmp());
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, VolumeTest, ::testing::Combine(::testing::ValuesIn(Targets()), ::testing::ValuesIn(kVolumeRows)),
                         TableNamer());

using PackagingToolTest = TargetTest;

// The packaging code's own cut: three volumes of at most one size each.
TEST_P(PackagingToolTest, ThreeVolumesInstall)
{
    pack::PackageOptions options;
    options.setupName = T().SetupName();
    uint64_t overhead = fs::file_size(T().Stub()) + pack::TailOverhead(options);
    options.volumeSize = overhead + 4000;
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(ProgramEntry("bin/" + T().SetupName()));
    entries.push_back(FileEntry("data/noise.bin", NoiseBytes(size_t(options.volumeSize) + 2000, 11)));
    std::vector<fs::path> volumes = WritePackage(FirstVolume(), entries, options);
    ASSERT_EQ(volumes.size(), 2u);
    for (const fs::path& volume : volumes)
        EXPECT_LE(fs::file_size(volume), options.volumeSize);
    EXPECT_EQ(volumes[1], VolumeName(FirstVolume(), "z", 2));
    m_ws.Seal();

    RunResult result = T().Run(Request());

    ExpectNoBox(result);
    ExpectInstalled(ReadSetupReport(ReportPath()), entries, "bin/" + T().SetupName(), "bin", m_ws.Tmp());
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, PackagingToolTest, ::testing::ValuesIn(Targets()), TargetNamer());

struct MissingRow {
    const char* label;
    const char* prefix;
    const char* folder;
    int volumes;
    int missing; // the volume removed
};

const MissingRow kMissingRows[] = {
    {"last_volume", "z", "", 3, 3},
    {"first_volume_of_two", "z", "", 2, 1},
    {"empty_prefix", "", "", 2, 2},
    // The message is built without formatting: a '%' stays as it is.
    {"percent_in_the_path", "z", "100%s%d", 2, 2},
};

using MissingVolumeTest = TableTest<MissingRow>;

TEST_P(MissingVolumeTest, NamesTheVolume)
{
    fs::path first = m_ws.Pkg() / R().folder / T().FirstVolumeName();
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(ProgramEntry(T().SetupName()));
    std::string archive = Archive(entries);
    std::vector<fs::path> volumes =
        WriteSplit(first, T().SetupName(), R().prefix, archive, EvenPieces(archive.size(), R().volumes));
    fs::remove(volumes.at(size_t(R().missing - 1)));
    m_ws.Seal();

    RunRequest request = Request();
    request.program = first;
    RunResult result = T().Run(request);

    ExpectBox(result, Quote("Archive is bad or corrupted.\nCan not open file " +
                            T().HostPath(VolumeName(first, R().prefix, R().missing)) + "."));
    EXPECT_FALSE(fs::exists(ReportPath()));
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, MissingVolumeTest,
                         ::testing::Combine(::testing::ValuesIn(Targets()), ::testing::ValuesIn(kMissingRows)),
                         TableNamer());

using VolumeFolderTest = TargetTest;

// Something that is no regular file where a volume should be: refused as
// a bad volume before anything is read from it, on both targets.
TEST_P(VolumeFolderTest, IsRefused)
{
    std::vector<pack::ZipEntry> entries = SamplePayload();
    entries.push_back(ProgramEntry(T().SetupName()));
    std::string archive = Archive(entries);
    std::vector<fs::path> volumes = WriteSplit(FirstVolume(), T().SetupName(), "z", archive, EvenPieces(archive.size(), 2));
    fs::remove(volumes[0]);
    fs::create_directory(volumes[0]);
    m_ws.Seal();

    RunResult result = T().Run(Request());

    ExpectBox(result, Quote("File " + T().HostPath(volumes[0]) + " is bad or corrupted."));
    EXPECT_FALSE(fs::exists(ReportPath()));
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(E2e, VolumeFolderTest, ::testing::ValuesIn(Targets()), TargetNamer());

} // namespace
} // namespace e2e
