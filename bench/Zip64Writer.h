// SPDX-License-Identifier: Zlib
// Zip64Writer: the benchmark's archives of more entries than the classic
// end record counts (65,535), for the stub's many-entries case.
//
// Each entry is deflated (or stored, when deflate does not shrink it) with
// the classic 32-bit fields in its headers; the end of the archive is the
// ZIP64 end record, its locator and a classic end record whose counts say
// 0xFFFF, so that readers take the counts from the ZIP64 record. The
// archive as a whole must stay below 4 GiB. Deterministic: the same
// entries give the same bytes.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class CZip64Writer {
public:
    explicit CZip64Writer(std::ostream& out) : m_out(out) {}

    // Writes the local header and data of a regular file with the Unix
    // mode bits mode.
    void Add(const std::string& name, const std::string& data, uint32_t mode);

    // Writes the central directory and the end records.
    void Finish();

private:
    void Write(const std::string& bytes);

    std::ostream& m_out;
    uint64_t m_offset = 0;
    std::string m_central;
    uint64_t m_count = 0;
};
