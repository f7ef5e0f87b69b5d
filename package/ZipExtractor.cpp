#include "package/ZipExtractor.h"

#include <new>
#include <string.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "fs/File.h"
#include "fs/Path.h"
#include "fs/TempFileRegistry.h"
#include "package/SafeName.h"
#include "platform/Platform.h"
#include "support/FileError.h"

namespace {

const int kMethodStored = 0;
const int kMethodDeflated = 8;
const unsigned kFlagEncrypted = 1;

// The entry's name with both kinds of separator made the target's own.
void MakeNativeSeparators(CStr& path)
{
#ifdef _WIN32
    path.ReplaceAll("/", "\\");
#else
    path.ReplaceAll("\\", "/");
#endif
}

// An entry made on a Unix host carries its permission bits; they are kept,
// without setuid, setgid and sticky, so a packaged program stays runnable.
void ApplyPermissions(const char* path, const unz_file_info& info)
{
#ifdef _WIN32
    (void)path;
    (void)info;
#else
    const unsigned kHostUnix = 3;
    if ((info.version >> 8) != kHostUnix)
        return;
    mode_t mode = mode_t((info.external_fa >> 16) & 0777);
    if (mode != 0)
        chmod(path, mode);
#endif
}

} // namespace

CZipExtractor::CZipExtractor(const char* archivePath) : m_archivePath(archivePath), m_zipFile(nullptr) {}

CZipExtractor::~CZipExtractor()
{
    Close();
}

void CZipExtractor::Open()
{
    CFileError notFound(FE_NOT_FOUND, m_archivePath.m_text);
    if (!FileExists(m_archivePath.m_text))
        throw notFound;
    m_zipFile = unzOpen(m_archivePath.m_text);
    CFileError cannotOpen(FE_CANNOT_OPEN, m_archivePath.m_text);
    if (!m_zipFile)
        throw cannotOpen;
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
    CFileError cannotOpen(FE_CANNOT_OPEN, directory);
    if (MakeDirectories(directory) == -1)
        throw cannotOpen;
    CStr prefix(directory);
    AddBackslash(prefix);

    CError noMemory("Memory error");
    char* buffer = new (std::nothrow) char[EXTRACT_BUFFER_SIZE];
    if (!buffer)
        throw noMemory;

    int walk = unzGoToFirstFile(m_zipFile);
    while (walk == UNZ_OK) {
        try {
            ExtractEntry(prefix.m_text, buffer);
        } catch (const CError& error) {
            delete[] buffer;
            throw CError(error.m_message.m_text);
        }
        walk = unzGoToNextFile(m_zipFile);
    }
    delete[] buffer;

    CError cannotLocate("Can not locate file in ZIP");
    if (walk != UNZ_END_OF_LIST_OF_FILE)
        throw cannotLocate;
}

void CZipExtractor::ExtractEntry(const char* prefix, char* buffer)
{
    unz_file_info info;
    memset(&info, 0, sizeof(info));
    char name[MAX_PATH];
    name[0] = 0;
    int result = unzGetCurrentFileInfo(m_zipFile, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
    CError noInfo("Archive is bad or corrupted.\nCan not get file info.");
    if (result != UNZ_OK || info.size_filename >= sizeof(name))
        throw noInfo;
    name[info.size_filename] = 0;

    // No name may lead out of the extraction directory or onto a device.
    CFileError badName(FE_BAD_FILE, name);
    if (!IsSafeEntryName(name, info.size_filename))
        throw badName;

    CStr destination = CStr(prefix).Concat(name);
    MakeNativeSeparators(destination);

    CError noDirectory("Can not createtemp directory");
    if (IsFolderEntryName(name)) {
        if (MakeDirectories(destination.m_text) == -1)
            throw noDirectory;
        return;
    }

    // Only stored and deflated entries without encryption are extracted:
    // for any other method the library hands out raw bytes unchecked.
    CError cannotOpenEntry("Archive is bad or corrupted.\nCan not open file in ZIP.");
    bool supported = (info.compression_method == kMethodStored || info.compression_method == kMethodDeflated) &&
                     !(info.flag & kFlagEncrypted);
    if (!supported || unzOpenCurrentFile(m_zipFile) != UNZ_OK)
        throw cannotOpenEntry;

    // Most entries go into a folder that an earlier one made: one look
    // settles that, where the walk from the root looks at every level.
    CStr folder = GetDirectoryPart(destination.m_text);
    bool folderExists = folder.Length() < MAX_PATH && DirectoryExists(folder.m_text);
    if (!folderExists && MakeDirectories(folder.m_text) == -1)
        throw noDirectory;

    // A path that a path buffer cannot hold is refused before the file is
    // created: the runtime's stream calls may make such a file that
    // DeleteFileA, at exit, cannot remove it.
    CFileError cannotCreate(FE_CANNOT_OPEN, destination.m_text);
    if (destination.Length() >= MAX_PATH)
        throw cannotCreate;
    CFile file(destination.m_text, "wb");
    if (!file.IsOpen())
        throw cannotCreate;
    RegisterTempFile(destination);
    // The data comes in chunks of the extract buffer; a stream buffer of
    // its own would only cut each chunk into more writes.
    setvbuf(file.Get(), nullptr, _IONBF, 0);

    CError readError("Archive is bad or corrupted.\nError reading from archive.");
    CFileError writeError(FE_CANNOT_WRITE, destination.m_text);
    unsigned long long total = 0;
    for (;;) {
        int count = unzReadCurrentFile(m_zipFile, buffer, EXTRACT_BUFFER_SIZE);
        if (count < 0)
            throw readError;
        if (count == 0)
            break;
        total += unsigned(count);
        if (fwrite(buffer, 1, size_t(count), file.Get()) != size_t(count))
            throw writeError;
    }
    if (total != info.uncompressed_size)
        throw readError;

    CFileError badData(FE_BAD_FILE, destination.m_text);
    if (unzCloseCurrentFile(m_zipFile) != UNZ_OK)
        throw badData;
    if (!file.Close())
        throw writeError;
    ApplyPermissions(destination.m_text, info);
    OnFileExtracted(destination);
}
