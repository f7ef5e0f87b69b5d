// TrialExtraction: extracts a ZIP file with the stub's own extractor into a
// private temporary folder, so that an archive passes here exactly when the
// stub would extract it, and finds the setup program as the stub does.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mkpackage {

// A failure that the stub would report; what() is the stub's own message,
// with the folder it extracts into written as kExtractionFolder.
class StubRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

extern const char kExtractionFolder[];

struct ArchiveEntry {
    std::string name;
    uint64_t size = 0;           // uncompressed
    uint64_t compressedSize = 0;
    int method = 0;
    bool folder = false;
};

struct ArchiveContents {
    std::vector<ArchiveEntry> entries; // in archive order
    std::string setupEntry;            // the entry the stub would start, or empty
};

// Extracts the ZIP file at path as the stub does and removes what it wrote;
// the setup program is looked up by setupName. With ignoreCase, names that
// differ only in case are extracted as the Windows stub extracts them,
// into one file or folder. Throws StubRefusal with the
// stub's message when the stub would fail. progress, when set, gets the
// uncompressed bytes written so far and their total.
ArchiveContents TryExtraction(const std::string& path, const std::string& setupName,
                              const std::function<void(uint64_t done, uint64_t total)>& progress = nullptr,
                              bool ignoreCase = false);

} // namespace mkpackage
