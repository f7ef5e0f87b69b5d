#include "ArchiveTest.h"

#include <cstring>

#include "EntryRules.h"
#include "package/EntryName.h"
#include "package/ZipExtractor.h"
#include "platform/Platform.h"
#include "support/FileError.h"

namespace mkpackage {
namespace {

const int kMethodStored = 0;
const int kMethodDeflated = 8;
const unsigned kFlagEncrypted = 1;

// The messages of the stub's extraction, in the order in which it raises
// them for one entry.
const char kNoInfo[] = "Archive is bad or corrupted.\nCan not get file info.";
const char kCannotOpenEntry[] = "Archive is bad or corrupted.\nCan not open file in ZIP.";
const char kReadError[] = "Archive is bad or corrupted.\nError reading from archive.";
const char kCannotLocate[] = "Can not locate file in ZIP";

[[noreturn]] void Refuse(const CError& error)
{
    throw StubRefusal(error.m_message.m_text);
}

// The current entry's information as the stub takes it.
ArchiveEntry ReadInfo(unzFile zip, unz_file_info& info)
{
    std::memset(&info, 0, sizeof(info));
    char name[MAX_PATH];
    name[0] = 0;
    if (unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.size_filename >= sizeof(name))
        Refuse(CError(kNoInfo));
    name[info.size_filename] = 0;
    // The name as the stub spells it: converted by the UTF-8 flag.
    CStr used;
    if (!MakeEntryName(name, info.size_filename, info.flag, used))
        Refuse(CFileError(FE_BAD_FILE, used.m_text));

    ArchiveEntry entry;
    entry.name = used.m_text;
    entry.size = info.uncompressed_size;
    entry.compressedSize = info.compressed_size;
    entry.method = int(info.compression_method);
    entry.folder = IsFolderEntry(entry.name);
    return entry;
}

} // namespace

std::vector<ArchiveEntry> TestArchive(const std::string& path,
                                      const std::function<void(uint64_t, uint64_t)>& progress)
{
    CZipExtractor extractor(path.c_str());
    try {
        extractor.Open();
    } catch (const CError& error) {
        Refuse(error);
    }
    unzFile zip = extractor.m_zipFile;

    // First the directory alone, for the total that progress counts to.
    uint64_t total = 0;
    if (progress) {
        for (int walk = unzGoToFirstFile(zip); walk == UNZ_OK; walk = unzGoToNextFile(zip)) {
            unz_file_info info;
            if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK)
                total += info.uncompressed_size;
        }
    }

    std::vector<ArchiveEntry> entries;
    std::vector<char> buffer(EXTRACT_BUFFER_SIZE);
    uint64_t done = 0;
    int walk = unzGoToFirstFile(zip);
    for (; walk == UNZ_OK; walk = unzGoToNextFile(zip)) {
        unz_file_info info;
        ArchiveEntry entry = ReadInfo(zip, info);
        if (!entry.folder) {
            bool supported = (info.compression_method == kMethodStored ||
                              info.compression_method == kMethodDeflated) &&
                             !(info.flag & kFlagEncrypted);
            if (!supported || unzOpenCurrentFile(zip) != UNZ_OK)
                Refuse(CError(kCannotOpenEntry));
            unsigned long long length = 0;
            for (;;) {
                int count = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
                if (count < 0) {
                    unzCloseCurrentFile(zip);
                    Refuse(CError(kReadError));
                }
                if (count == 0)
                    break;
                length += unsigned(count);
                done += unsigned(count);
                if (progress)
                    progress(done, total);
            }
            // Closing the entry compares the CRC of what was read.
            int closed = unzCloseCurrentFile(zip);
            if (length != info.uncompressed_size)
                Refuse(CError(kReadError));
            if (closed != UNZ_OK)
                Refuse(CFileError(FE_BAD_FILE, entry.name.c_str()));
        }
        entries.push_back(entry);
    }
    if (walk != UNZ_END_OF_LIST_OF_FILE)
        Refuse(CError(kCannotLocate));
    return entries;
}

} // namespace mkpackage
