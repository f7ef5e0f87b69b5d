// ArchiveTest: reads a ZIP file the way the stub extracts it, writing
// nothing, so that what the stub would refuse is found beforehand.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mkpackage {

// A failure that the stub would report; what() is the stub's own message.
class StubRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ArchiveEntry {
    std::string name;
    uint64_t size = 0;           // uncompressed
    uint64_t compressedSize = 0;
    int method = 0;
    bool folder = false;
};

// Opens the ZIP file at path with the stub's extractor and reads every
// entry in archive order through the same checks as the stub's extraction
// (name, method, length, CRC). Throws StubRefusal with the stub's message
// for the first entry it would refuse; progress, when set, gets the
// uncompressed bytes read so far and their total.
std::vector<ArchiveEntry> TestArchive(const std::string& path,
                                      const std::function<void(uint64_t done, uint64_t total)>& progress = nullptr);

} // namespace mkpackage
