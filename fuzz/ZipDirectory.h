// SPDX-License-Identifier: Zlib
// ZipDirectory: the fuzz targets' own reading of a ZIP file, written
// apart from the stub's code on purpose: nothing of package/ is used, so
// that the stub's reading is checked against another one and not against
// itself.
//
// Which end record counts and which central records are walked is the
// archive library's decision (minizip, through which the stub reads): the
// reading here follows the library's rules for that, quirks included (the
// end record is looked for in the last 65,535 bytes and never at offset
// 0; a count of 0xFFFF walks on until a record does not read; a Zip64
// field is read value by value, whatever its length says). The records,
// local headers and extra fields are read by the ZIP format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// One central directory record, with the sizes and offset as the library
// takes them (placeholders replaced from a Zip64 field where it found one).
struct ZipRecord {
    uint64_t at = 0; // the offset of the record in the file
    uint32_t madeBy = 0, flag = 0, method = 0, dosTime = 0, crc = 0;
    uint32_t nameLength = 0, extraLength = 0, commentLength = 0, external = 0;
    uint64_t compressedSize = 0, uncompressedSize = 0;
    uint64_t localOffset = 0;  // of the local header, before the bytes in front of the archive
    std::string name, extra;   // as stored (name: at most the first 4096 bytes)
    bool surveyReads = false;  // reads with the first 512 bytes of its extra field
    bool readsWhole = false;   // its name (below 4,096 bytes) and whole extra field read
    bool sizesKnown = false;   // no placeholder left that a reader of its own could still replace
    bool plain = false;        // an extra field of whole fields, Zip64 values in exactly one field that
                               // holds exactly the placeholders': the library and the format agree
};

// The local header of a record, as the library checks it before it opens
// the entry's data.
struct ZipLocal {
    bool coherent = false;   // present, and agrees with its record
    uint64_t start = 0;      // offset in the file
    uint64_t dataStart = 0;  // where the entry's data begins
    uint32_t extraLength = 0;
};

class ZipDirectory {
public:
    explicit ZipDirectory(const std::string& bytes);

    // Whether the library opens the file at all.
    bool Opens() const { return m_opens; }
    // The entry count of the end record, and where the directory starts
    // in the file (its own offset plus the bytes in front of the archive).
    uint64_t EntryCount() const { return m_entryCount; }
    uint64_t DirectoryStart() const { return m_offsetDirectory + m_before; }
    // The records in the order the library walks them; the walk stopped
    // at the count (WalkEnds) or at a record that did not read.
    const std::vector<ZipRecord>& Records() const { return m_records; }
    bool WalkEnds() const { return m_walkEnds; }

    ZipLocal Local(const ZipRecord& record) const;

private:
    bool Readable(uint64_t at, uint64_t count) const;
    uint64_t Get(uint64_t at, int width) const;
    uint64_t FindBackwards(const char* signature) const;
    bool Locate();
    bool ReadRecord(uint64_t at, ZipRecord& record) const;

    const std::string& m_bytes;
    bool m_opens = false;
    bool m_walkEnds = false;
    uint64_t m_entryCount = 0;
    uint64_t m_offsetDirectory = 0;
    uint64_t m_before = 0;
    std::vector<ZipRecord> m_records;
};

// The Info-ZIP Unicode Path field (0x7075) of an extra field, for a stored
// name: true, with its UTF-8 name, when the first such field of version 1
// (in a list of fields that is whole up to it) carries the CRC-32 of name.
bool FindUnicodePathName(const std::string& extra, const std::string& name, std::string& unicode);

} // namespace fuzz
