#include "PackageLayout.h"

#include <stdexcept>

#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"
#include "harness/VolumeName.h"

namespace tooltest {
namespace {

uint32_t Get32(const std::string& data, size_t offset)
{
    if (offset + 4 > data.size())
        throw std::runtime_error("package tail cut short");
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | uint8_t(data[offset + size_t(i)]);
    return value;
}

} // namespace

PackageLayout ReadPackage(const std::string& firstVolume)
{
    std::string data = sfxtest::ReadFile(firstVolume);
    PackageLayout layout;
    layout.firstVolumeSize = data.size();
    if (data.size() < 16)
        throw std::runtime_error(firstVolume + ": too short for a tail");
    uint32_t tailLength = Get32(data, data.size() - 4);
    if (tailLength < 16 || tailLength > data.size())
        throw std::runtime_error(firstVolume + ": bad tail length");
    size_t start = data.size() - tailLength, at = start;
    uint32_t nameLength = Get32(data, at);
    layout.setupName = data.substr(at + 4, nameLength);
    at += 4 + nameLength;
    layout.totalSize = Get32(data, at);
    uint32_t prefixLength = Get32(data, at + 4);
    layout.prefix = data.substr(at + 8, prefixLength);
    at += 8 + prefixLength;
    if (at > data.size() - 4)
        throw std::runtime_error(firstVolume + ": tail fields overlap");
    layout.tailStart = start;
    layout.stubSize = start;
    // The digest block: digests, count, "SHA256VD", length.
    if (start >= 16 && data.compare(start - 12, 8, "SHA256VD") == 0) {
        uint32_t count = Get32(data, start - 16), length = Get32(data, start - 4);
        if (length != 16 + 32 * uint64_t(count) || length > start)
            throw std::runtime_error(firstVolume + ": bad digest block");
        layout.hasDigests = true;
        layout.stubSize = start - length;
        for (uint32_t i = 0; i < count; ++i)
            layout.digests.push_back(data.substr(layout.stubSize + 32 * i, 32));
    }
    layout.archive = data.substr(at, data.size() - 4 - at);
    for (int number = 1; layout.archive.size() < layout.totalSize; ++number) {
        std::string path = sfxtest::VolumeName(firstVolume, layout.prefix, number);
        if (!sfxtest::PathExists(path))
            throw std::runtime_error(path + ": missing");
        std::string volume = sfxtest::ReadFile(path);
        layout.volumes.push_back(path);
        layout.volumeSizes.push_back(volume.size());
        layout.archive += volume;
    }
    return layout;
}

std::string CheckPackageArchive(const std::string& firstVolume, const sfxtest::ZipContents& expected)
{
    sfxtest::ScratchFolder folder;
    std::string archive = folder / "archive.zip";
    sfxtest::WriteFile(archive, ReadPackage(firstVolume).archive);
    return sfxtest::CheckWithOtherReaders(archive, expected);
}

} // namespace tooltest
