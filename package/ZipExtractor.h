// SPDX-License-Identifier: Zlib
// CZipExtractor: writes every entry of one ZIP file below a directory.
//
// minizip walks the central directory and checks each local header; the
// entries' data is read here, in large blocks at their offsets, stored
// data copied as it is and deflated data inflated with zlib, each checked
// against its CRC-32 and sizes. Memory does not follow the size or the
// number of entries. Before anything is written the whole directory is
// surveyed: an archive whose entries overlap one another or the central
// directory (data shared by several entries: a bomb) is refused, and so
// is one whose entries would not fit the room left on the volume. Every
// file written is registered for deletion at exit before it is created,
// created new (never through a link), and reported through
// OnFileExtracted once it has been written, closed and checked.
#pragma once

#include <stdint.h>

#include "package/ArchiveReader.h"
#include "support/Str.h"
#include "unzip.h"

// The size of the buffer through which entries are inflated and written.
enum { EXTRACT_BUFFER_SIZE = 256 * 1024 };

class CExtractBuffers;

class CZipExtractor {
public:
    explicit CZipExtractor(const char* archivePath);
    virtual ~CZipExtractor();

    CZipExtractor(const CZipExtractor&) = delete;
    CZipExtractor& operator=(const CZipExtractor&) = delete;

    // Opens the archive; CFileError when it is missing or no ZIP file. An
    // archive of no entries (an end record alone) opens and extracts
    // nothing.
    void Open();

    // Writes every entry below directory, creating its folders; throws a
    // CError with the message of the first entry that fails.
    void ExtractAll(const char* directory);

    // Releases the archive; a second call does nothing.
    void Close();

    virtual void OnFileExtracted(const CStr& path);

    CStr m_archivePath;
    unzFile m_zipFile;

private:
    struct CEntry;

    void Survey(const char* directory);
    bool IsWholeDirectory(uint64_t visited) const;
    bool ReadEntryInfo(CEntry& entry, CExtractBuffers& buffers);
    void ExtractEntry(const char* prefix, CExtractBuffers& buffers);
    void CopyStored(const CEntry& entry, FileHandle file, const CStr& destination, CExtractBuffers& buffers);
    void Inflate(const CEntry& entry, FileHandle file, const CStr& destination, CExtractBuffers& buffers);
    void Write(FileHandle file, const char* data, uint32_t size, const CStr& destination);

    CArchiveReader m_reader;
    bool m_isEmpty;          // an end record alone, which the library does not open
    CStr m_spaceFolder;      // where the room is counted, for its message
    uint64_t m_bytesToWrite; // what the entries not yet written still need
};
