// TestFiles: scratch folders, file trees and package files for the tests
// of the packaging tool. The package is read here on its own, not through
// the stub's or the writer's code, so that it checks both.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tooltest {

// A fresh folder below TMPDIR (or /tmp), removed with its contents at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // Creates the folder relative below this one (with its parents).
    std::string Make(const std::string& relative) const;

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const std::string& data, unsigned mode = 0644);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
uint64_t FileSize(const std::string& path);
void CopyFile(const std::string& from, const std::string& to);

// The names in folder (not below it), sorted.
std::vector<std::string> ListNames(const std::string& folder);

uint32_t Crc32(const std::string& data);

// Bytes that deflate cannot shrink, the same for the same seed.
std::string RandomBytes(size_t size, uint32_t seed);

struct TreeItem {
    bool folder = false;
    uint64_t size = 0;
    uint32_t crc = 0;
    bool operator==(const TreeItem& other) const
    {
        return folder == other.folder && size == other.size && crc == other.crc;
    }
};

// Everything below folder by relative name ('/' between parts).
std::map<std::string, TreeItem> ListTree(const std::string& folder);

// The name of continuation volume number of the first volume at path: the
// file name's extension replaced by prefix and the number ("%02d").
std::string VolumeName(const std::string& firstVolume, const std::string& prefix, int number);

struct PackageLayout {
    uint64_t firstVolumeSize = 0;
    uint64_t stubSize = 0;          // what precedes the tail
    std::string setupName;
    std::string prefix;
    uint32_t totalSize = 0;
    std::vector<std::string> volumes;      // continuation volume paths
    std::vector<uint64_t> volumeSizes;
    std::string archive;            // the first piece and every volume joined
};

// Reads the package whose first volume is at path, with the volumes that
// exist next to it until the total is reached; throws std::runtime_error
// when the tail does not hold together.
PackageLayout ReadPackage(const std::string& firstVolume);

} // namespace tooltest
