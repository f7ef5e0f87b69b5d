#include "package/ZipExtractor.h"

#include <new>
#include <string.h>

#include "fs/File.h"
#include "fs/Path.h"
#include "fs/TempFileRegistry.h"
#include "package/EntryName.h"
#include "package/SafeName.h"
#include "package/Zip64Sizes.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "support/FileError.h"

namespace {

const int kMethodStored = 0;
const int kMethodDeflated = 8;
const unsigned kFlagEncrypted = 1;

// The messages of a damaged archive or an entry that cannot be written.
// "Can not createtemp directory" is the text users and scripts have always
// seen, missing space included: it is kept byte for byte.
const char kNoInfo[] = "Archive is bad or corrupted.\nCan not get file info.";
const char kCannotOpenEntry[] = "Archive is bad or corrupted.\nCan not open file in ZIP.";
const char kReadError[] = "Archive is bad or corrupted.\nError reading from archive.";
const char kNoDirectory[] = "Can not createtemp directory";

// A regular-file entry made on a Unix host carries its permission bits;
// they are kept, without setuid, setgid and sticky, so a packaged program
// stays runnable. Every entry is written as a regular file: a symbolic
// link's entry holds the link's text, and the link's own bits (0777) are
// no file's mode. Entries with no file type at all are taken as regular
// files, as they always were.
void ApplyPermissions(const char* path, const unz_file_info64& info)
{
    const unsigned kHostUnix = 3;
    const unsigned long kTypeMask = 0170000;
    const unsigned long kRegularFile = 0100000;
    if ((info.version >> 8) != kHostUnix)
        return;
    unsigned long mode = info.external_fa >> 16;
    unsigned long type = mode & kTypeMask;
    if ((type != 0 && type != kRegularFile) || (mode & 0777) == 0)
        return;
    SetPermissionBits(path, unsigned(mode & 0777));
}

} // namespace

CZipExtractor::CZipExtractor(const char* archivePath) : m_archivePath(archivePath), m_zipFile(nullptr) {}

CZipExtractor::~CZipExtractor()
{
    Close();
}

void CZipExtractor::Open()
{
    if (!FileExists(m_archivePath.m_text))
        RaiseFileError(FE_NOT_FOUND, m_archivePath.m_text);
    m_zipFile = unzOpen(m_archivePath.m_text);
    if (!m_zipFile)
        RaiseFileError(FE_CANNOT_OPEN, m_archivePath.m_text);
}

void CZipExtractor::Close()
{
    if (m_zipFile) {
        unzClose(m_zipFile);
        m_zipFile = nullptr;
    }
}

void CZipExtractor::OnFileExtracted(const CStr&) {}

void CZipExtractor::ExtractAll(const char* directory)
{
    if (MakeDirectories(directory) == -1)
        RaiseFileError(FE_CANNOT_OPEN, directory);
    CStr prefix(directory);
    AddBackslash(prefix);

    char* buffer = new (std::nothrow) char[EXTRACT_BUFFER_SIZE];
    if (!buffer)
        RaiseError("Memory error");

    int walk = unzGoToFirstFile(m_zipFile);
    while (walk == UNZ_OK) {
        try {
            ExtractEntry(prefix.m_text, buffer);
        } catch (const CError& error) {
            delete[] buffer;
            RaiseError(error.m_message.m_text);
        }
        walk = unzGoToNextFile(m_zipFile);
    }
    delete[] buffer;

    if (walk != UNZ_END_OF_LIST_OF_FILE)
        RaiseError("Can not locate file in ZIP");
}

void CZipExtractor::ExtractEntry(const char* prefix, char* buffer)
{
    // The 64-bit form: an entry with a ZIP64 extra field has its sizes
    // there, and the 32-bit form of some builds of the library hands out
    // the placeholder 0xFFFFFFFF of the fixed fields instead.
    unz_file_info64 info;
    memset(&info, 0, sizeof(info));
    char name[MAX_PATH];
    name[0] = 0;
    int result = unzGetCurrentFileInfo64(m_zipFile, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
    if (result != UNZ_OK || info.size_filename >= sizeof(name))
        RaiseError(kNoInfo);
    name[info.size_filename] = 0;
    // Where the library took the placeholder for the size, it checks no
    // CRC either: the check is made here.
    bool checkCrc = TakeZip64Sizes(m_zipFile, info);

    // The name as this process spells it; none may lead out of the
    // extraction directory or onto a device. "." components lead nowhere:
    // the entry "./" is the extraction directory itself.
    CStr entryName;
    if (!MakeEntryName(name, info.size_filename, info.flag, entryName))
        RaiseFileError(FE_BAD_FILE, entryName.m_text);
    if (entryName.Length() == 0)
        return;

    CStr destination = CStr(prefix).Concat(entryName.m_text);
    MakeNativeSeparators(destination);

    if (IsFolderEntryName(entryName.m_text)) {
        if (MakeDirectories(destination.m_text) == -1)
            RaiseError(kNoDirectory);
        return;
    }

    // Only stored and deflated entries without encryption are extracted:
    // for any other method the library hands out raw bytes unchecked.
    bool supported = (info.compression_method == kMethodStored || info.compression_method == kMethodDeflated) &&
                     !(info.flag & kFlagEncrypted);
    if (!supported || unzOpenCurrentFile(m_zipFile) != UNZ_OK)
        RaiseError(kCannotOpenEntry);

    // Most entries go into a folder that an earlier one made: one look
    // settles that, where the walk from the root looks at every level.
    CStr folder = GetDirectoryPart(destination.m_text);
    bool folderExists = folder.Length() < MAX_PATH && DirectoryExists(folder.m_text);
    if (!folderExists && MakeDirectories(folder.m_text) == -1)
        RaiseError(kNoDirectory);

    // A path that a path buffer cannot hold is refused before the file is
    // created: the runtime's stream calls may make such a file that
    // DeleteFileA, at exit, cannot remove it.
    if (destination.Length() >= MAX_PATH)
        RaiseFileError(FE_CANNOT_OPEN, destination.m_text);
    // Registered before it exists, so that no file of the run is ever
    // left unrecorded; the folder is the run's own.
    if (!RegisterTempFile(destination))
        RaiseError("Memory error");
    CFile file(destination.m_text, "wb");
    if (!file.IsOpen())
        RaiseFileError(FE_CANNOT_OPEN, destination.m_text);
    // The data comes in chunks of the extract buffer; a stream buffer of
    // its own would only cut each chunk into more writes.
    setvbuf(file.Get(), nullptr, _IONBF, 0);

    unsigned long long total = 0;
    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
        int count = unzReadCurrentFile(m_zipFile, buffer, EXTRACT_BUFFER_SIZE);
        if (count < 0)
            RaiseError(kReadError);
        if (count == 0)
            break;
        total += unsigned(count);
        if (checkCrc)
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), unsigned(count));
        if (fwrite(buffer, 1, size_t(count), file.Get()) != size_t(count))
            RaiseFileError(FE_CANNOT_WRITE, destination.m_text);
    }
    if (total != info.uncompressed_size)
        RaiseError(kReadError);

    if (unzCloseCurrentFile(m_zipFile) != UNZ_OK || (checkCrc && crc != info.crc))
        RaiseFileError(FE_BAD_FILE, destination.m_text);
    if (!file.Close())
        RaiseFileError(FE_CANNOT_WRITE, destination.m_text);
    ApplyPermissions(destination.m_text, info);
    OnFileExtracted(destination);
}
