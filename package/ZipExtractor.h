// CZipExtractor: writes every entry of one ZIP file below a directory.
//
// Entries are streamed through one fixed buffer, so memory does not follow
// the size of an entry. Every file written is registered for deletion at
// exit before its first byte, and reported through OnFileExtracted once it
// has been written, closed and checked.
#pragma once

#include "support/Str.h"
#include "unzip.h"

// The size of the buffer through which entries are inflated and written.
enum { EXTRACT_BUFFER_SIZE = 256 * 1024 };

class CZipExtractor {
public:
    explicit CZipExtractor(const char* archivePath);
    virtual ~CZipExtractor();

    CZipExtractor(const CZipExtractor&) = delete;
    CZipExtractor& operator=(const CZipExtractor&) = delete;

    // Opens the archive; CFileError when it is missing or no ZIP file.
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
    void ExtractEntry(const char* prefix, char* buffer);
};
