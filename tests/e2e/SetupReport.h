// SetupReport: what the sample setup program wrote to $SFX_SETUP_REPORT:
// its own path, its current directory, its arguments, and every file below
// that directory with size and CRC-32.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace e2e {

struct ReportedFile {
    uint64_t size = 0;
    uint32_t crc = 0;
    bool operator==(const ReportedFile& other) const { return size == other.size && crc == other.crc; }
};

struct SetupReport {
    bool exists = false;
    int runs = 0;           // "setup" lines: one per start of the program
    std::string program;    // argv[0] of the last run
    std::string cwd;
    int argc = -1;
    std::vector<std::string> args;
    std::map<std::string, ReportedFile> files; // '/' separated, from the cwd
    std::set<std::string> dirs;
    bool complete = false;  // the last line is "end"
    std::string text;
};

SetupReport ReadSetupReport(const std::filesystem::path& path);

} // namespace e2e
