// SPDX-License-Identifier: Zlib
#include "package/ZipExtractor.h"

#include <string.h>
#include <zlib.h>

#include "fs/File.h"
#include "fs/FileIo.h"
#include "fs/Path.h"
#include "fs/TempFileRegistry.h"
#include "package/DiskSpace.h"
#include "package/EntryName.h"
#include "package/Progress.h"
#include "package/SafeName.h"
#include "package/Zip64Sizes.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "support/FileError.h"
#include "support/HeapBuffer.h"
#include "support/LittleEndian.h"

namespace {

const int kMethodStored = 0;
const int kMethodDeflated = 8;
const unsigned kFlagEncrypted = 1;
const uint32_t kLocalHeaderSize = 30;
const uint32_t kExtraFieldMax = 0xFFFF;
const uint32_t kInputSize = 64 * 1024;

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
// files, as they always were. 0 for an entry whose bits are not kept.
unsigned PermissionsOf(const unz_file_info64& info)
{
    const unsigned kHostUnix = 3;
    const unsigned long kTypeMask = 0170000;
    const unsigned long kRegularFile = 0100000;
    if ((info.version >> 8) != kHostUnix)
        return 0;
    unsigned long mode = info.external_fa >> 16;
    unsigned long type = mode & kTypeMask;
    if ((type != 0 && type != kRegularFile) || (mode & 0777) == 0)
        return 0;
    return unsigned(mode & 0777);
}

// Where an entry's local header and data lie in the archive.
struct CSpan {
    uint64_t m_start;
    uint64_t m_end;
};

void SortSpans(CSpan* spans, uint64_t count)
{
    // Heap sort by start: no memory beyond the spans.
    auto sift = [spans](uint64_t i, uint64_t n) {
        for (;;) {
            uint64_t child = 2 * i + 1;
            if (child >= n)
                return;
            if (child + 1 < n && spans[child].m_start < spans[child + 1].m_start)
                ++child;
            if (spans[i].m_start >= spans[child].m_start)
                return;
            CSpan swap = spans[i];
            spans[i] = spans[child];
            spans[child] = swap;
            i = child;
        }
    };
    for (uint64_t i = count / 2; i-- > 0;)
        sift(i, count);
    for (uint64_t end = count; end-- > 1;) {
        CSpan swap = spans[0];
        spans[0] = spans[end];
        spans[end] = swap;
        sift(0, end);
    }
}

// An archive of no entries is its end record alone: signature, disk
// numbers, entry counts, directory size and offset (all 0), and a comment
// of the rest of the file. The library finds that record only past the
// first byte, so it is recognised here.
bool IsLoneEndRecord(const char* path)
{
    const uint32_t kEndRecordSize = 22;
    unsigned char record[kEndRecordSize];
    CFile file(OpenForReading(path));
    CFileInfo info;
    if (!file.IsOpen() || !QueryFile(file.Get(), &info) || info.m_size < kEndRecordSize ||
        !ReadExactly(file.Get(), record, kEndRecordSize, 0) || GetLe32(record) != 0x06054B50)
        return false;
    for (uint32_t at = 4; at < 20; ++at)
        if (record[at] != 0)
            return false;
    return info.m_size == kEndRecordSize + GetLe16(record + 20);
}

} // namespace

// The memory of one extraction, taken once: the data and input buffers,
// the name and extra-field buffers, and the inflate state.
class CExtractBuffers {
public:
    CExtractBuffers()
        : m_data(EXTRACT_BUFFER_SIZE), m_input(kInputSize), m_name(PATH_BUFFER_SIZE), m_extra(kExtraFieldMax),
          m_inflating(false)
    {
        memset(&m_stream, 0, sizeof(m_stream));
        m_inflating = m_data.Get() && inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
    }
    ~CExtractBuffers()
    {
        if (m_inflating)
            inflateEnd(&m_stream);
    }

    CExtractBuffers(const CExtractBuffers&) = delete;
    CExtractBuffers& operator=(const CExtractBuffers&) = delete;

    bool Ready() const { return m_inflating && m_input.Get() && m_name.Get() && m_extra.Get(); }

    CHeapBuffer<char> m_data;
    CHeapBuffer<unsigned char> m_input;
    CHeapBuffer<char> m_name;
    CHeapBuffer<unsigned char> m_extra;
    z_stream m_stream;
    bool m_inflating;
};

struct CZipExtractor::CEntry {
    unz_file_info64 m_info;
    uint32_t m_extraLength;
};

CZipExtractor::CZipExtractor(const char* archivePath)
    : m_archivePath(archivePath), m_zipFile(nullptr), m_isEmpty(false), m_bytesToWrite(0)
{
}

CZipExtractor::~CZipExtractor()
{
    Close();
}

void CZipExtractor::Open()
{
    if (!FileExists(m_archivePath.m_text))
        RaiseFileError(FE_NOT_FOUND, m_archivePath.m_text);
    zlib_filefunc64_def functions;
    m_reader.FillFunctions(&functions);
    m_zipFile = unzOpen2_64(m_archivePath.m_text, &functions);
    m_isEmpty = !m_zipFile && IsLoneEndRecord(m_archivePath.m_text);
    if (!m_zipFile && !m_isEmpty)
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

bool CZipExtractor::ReadEntryInfo(CEntry& entry, CExtractBuffers& buffers)
{
    memset(&entry.m_info, 0, sizeof(entry.m_info));
    buffers.m_name.Get()[0] = 0;
    if (unzGetCurrentFileInfo64(m_zipFile, &entry.m_info, buffers.m_name.Get(), PATH_BUFFER_SIZE,
                                buffers.m_extra.Get(), kExtraFieldMax, nullptr, 0) != UNZ_OK ||
        entry.m_info.size_filename >= PATH_BUFFER_SIZE)
        return false;
    buffers.m_name.Get()[entry.m_info.size_filename] = 0;
    entry.m_extraLength = uint32_t(entry.m_info.size_file_extra < kExtraFieldMax ? entry.m_info.size_file_extra
                                                                                 : kExtraFieldMax);
    // Where the library took the placeholder for the size, its Zip64
    // record has the true one.
    TakeZip64Sizes(buffers.m_extra.Get(), entry.m_extraLength, entry.m_info);
    return true;
}

bool CZipExtractor::IsWholeDirectory(uint64_t visited) const
{
    // The library reads on past an entry count of 65,535 (0xFFFF), for
    // archives whose 16-bit count wrapped around; where that count is the
    // true one (a ZIP64 record, or exactly 65,535 entries), the walk fails
    // on what follows the directory. Every entry has been seen then.
    unz_global_info64 global;
    return unzGetGlobalInfo64(m_zipFile, &global) == UNZ_OK && global.number_entry == 0xFFFF && visited == 0xFFFF;
}

void CZipExtractor::Survey(const char* directory)
{
    char folder[PATH_BUFFER_SIZE];
    m_spaceFolder.Assign(SpaceFolderOf(directory, folder, sizeof(folder)));
    m_bytesToWrite = 0;

    // One walk over the directory: the room the entries need, and where
    // each one's local header and data lie. Entries that cannot be read
    // here are left to the extraction, which reports them in their turn.
    unz_file_info64 info;
    unsigned char extra[512];
    uint64_t total = 0;
    uint64_t directoryStart = 0;
    uint64_t lastEnd = 0;
    uint64_t spans = 0;
    bool ordered = true;
    // The library seeks to the first record before it reads it: that is
    // where the directory starts in the file, also when bytes lie in front
    // of the archive (its own offsets count from behind them, while the
    // entries' data positions are the file's).
    int walk = unzGoToFirstFile(m_zipFile);
    if (walk == UNZ_OK) {
        directoryStart = m_reader.LastSeekTarget();
        m_reader.SetDirectoryStart(directoryStart);
    }
    for (int pass = 0; pass < 2; ++pass) {
        CHeapBuffer<CSpan> all(pass == 1 ? size_t(spans) : 0);
        if (pass == 1 && !all.Get())
            RaiseError("Memory error");
        uint64_t kept = 0;
        for (; walk == UNZ_OK; walk = unzGoToNextFile(m_zipFile)) {
            memset(&info, 0, sizeof(info));
            if (unzGetCurrentFileInfo64(m_zipFile, &info, nullptr, 0, extra, sizeof(extra), nullptr, 0) != UNZ_OK)
                break;
            TakeZip64Sizes(extra, info.size_file_extra < sizeof(extra) ? info.size_file_extra : sizeof(extra), info);
            if (pass == 0)
                total = info.uncompressed_size > UINT64_MAX - total ? UINT64_MAX : total + info.uncompressed_size;
            // A name that no buffer takes is the extraction's to report.
            if (info.size_filename >= PATH_BUFFER_SIZE || unzOpenCurrentFile(m_zipFile) != UNZ_OK)
                continue;
            uint64_t data = unzGetCurrentFileZStreamPos64(m_zipFile);
            int localExtra = unzGetLocalExtrafield(m_zipFile, nullptr, 0);
            unzCloseCurrentFile(m_zipFile);
            uint64_t header = kLocalHeaderSize + info.size_filename + uint64_t(localExtra > 0 ? localExtra : 0);
            CSpan span = {data - header, data + info.compressed_size};
            // Data that reaches into the directory, or past what any file
            // can hold, is no entry's own.
            if (data < header || span.m_end < data || span.m_end > directoryStart)
                RaiseFileError(FE_BAD_FILE, m_archivePath.m_text);
            if (pass == 0) {
                if (span.m_start < lastEnd)
                    ordered = false;
                if (span.m_end > lastEnd)
                    lastEnd = span.m_end;
                ++spans;
            } else if (kept < spans) {
                all.Get()[kept++] = span;
            }
        }
        if (pass == 1) {
            // Out of order: sorted, each must end before the next begins.
            SortSpans(all.Get(), kept);
            for (uint64_t i = 1; i < kept; ++i)
                if (all.Get()[i].m_start < all.Get()[i - 1].m_end)
                    RaiseFileError(FE_BAD_FILE, m_archivePath.m_text);
        }
        if (ordered)
            break;
        walk = unzGoToFirstFile(m_zipFile);
    }
    m_bytesToWrite = total;
    CheckFreeSpace(m_spaceFolder.m_text, total);
    AddProgressTotal(total);
}

void CZipExtractor::ExtractAll(const char* directory)
{
    if (MakeDirectories(directory) == -1)
        RaiseFileError(FE_CANNOT_OPEN, directory);
    CStr prefix(directory);
    AddBackslash(prefix);

    unz_global_info64 global;
    // An archive without entries has nothing to write.
    if (m_isEmpty || (m_zipFile && unzGetGlobalInfo64(m_zipFile, &global) == UNZ_OK && global.number_entry == 0))
        return;

    CExtractBuffers buffers;
    if (!buffers.Ready())
        RaiseError("Memory error");
    if (m_zipFile)
        Survey(directory);

    uint64_t visited = 0;
    int walk = unzGoToFirstFile(m_zipFile);
    while (walk == UNZ_OK) {
        try {
            ExtractEntry(prefix.m_text, buffers);
        } catch (const CError& error) {
            RaiseError(error.m_message.m_text);
        }
        ++visited;
        walk = unzGoToNextFile(m_zipFile);
    }
    if (walk != UNZ_END_OF_LIST_OF_FILE && !IsWholeDirectory(visited))
        RaiseError("Can not locate file in ZIP");
}

void CZipExtractor::Write(FileHandle file, const char* data, uint32_t size, const CStr& destination)
{
    FileFailure why = FILE_FAILED;
    if (WriteAll(file, data, size, &why)) {
        AdvanceProgress(size);
        return;
    }
    if (why == FILE_DISK_FULL)
        RaiseNoSpace(m_spaceFolder.m_text, m_bytesToWrite);
    RaiseFileError(FE_CANNOT_WRITE, destination.m_text);
}

void CZipExtractor::CopyStored(const CEntry& entry, FileHandle file, const CStr& destination, CExtractBuffers& buffers)
{
    uint64_t remaining = entry.m_info.uncompressed_size;
    if (entry.m_info.compressed_size != remaining)
        RaiseError(kReadError);
    uint64_t offset = unzGetCurrentFileZStreamPos64(m_zipFile);
    uLong crc = crc32(0, nullptr, 0);
    while (remaining > 0) {
        uint32_t wanted = remaining < uint64_t(EXTRACT_BUFFER_SIZE) ? uint32_t(remaining) : uint32_t(EXTRACT_BUFFER_SIZE);
        uint32_t got = m_reader.ReadAt(offset, buffers.m_data.Get(), wanted);
        if (got == 0)
            RaiseError(kReadError);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffers.m_data.Get()), got);
        Write(file, buffers.m_data.Get(), got, destination);
        offset += got;
        remaining -= got;
        m_bytesToWrite -= got < m_bytesToWrite ? got : m_bytesToWrite;
    }
    if (crc != entry.m_info.crc)
        RaiseFileError(FE_BAD_FILE, destination.m_text);
}

void CZipExtractor::Inflate(const CEntry& entry, FileHandle file, const CStr& destination, CExtractBuffers& buffers)
{
    z_stream& stream = buffers.m_stream;
    if (inflateReset(&stream) != Z_OK)
        RaiseError("Memory error");
    uint64_t offset = unzGetCurrentFileZStreamPos64(m_zipFile);
    uint64_t compressedLeft = entry.m_info.compressed_size;
    uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    // An empty entry is written without reading its data, as it always
    // was; its CRC must be that of nothing.
    bool ended = entry.m_info.uncompressed_size == 0;
    stream.avail_in = 0;
    while (!ended) {
        if (stream.avail_in == 0 && compressedLeft > 0) {
            uint32_t wanted = compressedLeft < kInputSize ? uint32_t(compressedLeft) : kInputSize;
            uint32_t got = m_reader.ReadAt(offset, buffers.m_input.Get(), wanted);
            if (got == 0)
                RaiseError(kReadError);
            stream.next_in = buffers.m_input.Get();
            stream.avail_in = got;
            offset += got;
            compressedLeft -= got;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffers.m_data.Get());
        stream.avail_out = EXTRACT_BUFFER_SIZE;
        int result = inflate(&stream, Z_NO_FLUSH);
        uint32_t produced = EXTRACT_BUFFER_SIZE - stream.avail_out;
        // Never more than the entry says it holds: data that goes on is
        // not the data its CRC and size were made for.
        if (produced > entry.m_info.uncompressed_size - total)
            RaiseFileError(FE_BAD_FILE, destination.m_text);
        if (produced > 0) {
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buffers.m_data.Get()), produced);
            Write(file, buffers.m_data.Get(), produced, destination);
            total += produced;
            m_bytesToWrite -= produced < m_bytesToWrite ? produced : m_bytesToWrite;
        }
        if (result == Z_STREAM_END)
            break;
        if (result != Z_OK || (produced == 0 && stream.avail_in == 0 && compressedLeft == 0))
            RaiseError(kReadError);
    }
    if (total != entry.m_info.uncompressed_size)
        RaiseError(kReadError);
    if (crc != entry.m_info.crc)
        RaiseFileError(FE_BAD_FILE, destination.m_text);
}

void CZipExtractor::ExtractEntry(const char* prefix, CExtractBuffers& buffers)
{
    // The 64-bit form: an entry with a ZIP64 extra field has its sizes
    // there, and the 32-bit form of some builds of the library hands out
    // the placeholder 0xFFFFFFFF of the fixed fields instead.
    CEntry entry;
    if (!ReadEntryInfo(entry, buffers))
        RaiseError(kNoInfo);
    const unz_file_info64& info = entry.m_info;

    // The name as this process spells it; none may lead out of the
    // extraction directory or onto a device. "." components lead nowhere:
    // the entry "./" is the extraction directory itself.
    CStr entryName;
    if (!MakeEntryName(buffers.m_name.Get(), info.size_filename, info.flag, entryName, buffers.m_extra.Get(),
                       entry.m_extraLength))
        RaiseFileError(FE_BAD_FILE, entryName.m_text);
    if (entryName.Length() == 0)
        return;

    CStr destination = CStr(prefix).Concat(entryName.m_text);
    MakeNativeSeparators(destination);
    // A path longer than the system takes is refused for its name, before
    // anything of it is made.
    if (!FitsPathLimit(destination.m_text))
        RaiseFileError(FE_BAD_FILE, entryName.m_text);

    if (IsFolderEntryName(entryName.m_text)) {
        if (MakeDirectories(destination.m_text) == -1)
            RaiseError(kNoDirectory);
        return;
    }
    // Shown as the file's path below the folder, in the system's separators.
    SetProgressEntry(destination.m_text + strlen(prefix));

    // Only stored and deflated entries without encryption are extracted.
    bool supported = (info.compression_method == kMethodStored || info.compression_method == kMethodDeflated) &&
                     !(info.flag & kFlagEncrypted);
    if (!supported || unzOpenCurrentFile(m_zipFile) != UNZ_OK)
        RaiseError(kCannotOpenEntry);

    // Registered before it exists, so that no file of the run is ever
    // left unrecorded; the folder is the run's own.
    if (!RegisterTempFile(destination))
        RaiseError("Memory error");
    unsigned mode = PermissionsOf(info);
    FileFailure why = FILE_FAILED;
    CFile file(CreateNewFile(destination.m_text, mode ? mode : 0666, &why));
    // Most entries go into a folder that an earlier one made: the folders
    // are made only when the file cannot be created without them.
    if (!file.IsOpen() && why == FILE_MISSING) {
        if (MakeDirectories(GetDirectoryPart(destination.m_text).m_text) == -1)
            RaiseError(kNoDirectory);
        file.Reset(CreateNewFile(destination.m_text, mode ? mode : 0666, &why));
    }
    // A later entry of the same name overwrites the earlier one's file.
    if (!file.IsOpen() && why == FILE_EXISTS)
        file.Reset(OverwriteFile(destination.m_text, &why));
    if (!file.IsOpen()) {
        if (why == FILE_DISK_FULL)
            RaiseNoSpace(m_spaceFolder.m_text, m_bytesToWrite);
        RaiseFileError(FE_CANNOT_OPEN, destination.m_text);
    }
    if (!RecordTempFileIdentity(file, destination.m_text))
        RaiseFileError(FE_CANNOT_OPEN, destination.m_text);
    // The bits the creation mask took are set again, exactly.
    if (mode && (mode & GetCreationMask()))
        SetFilePermissions(file.Get(), mode);

    if (info.compression_method == kMethodStored)
        CopyStored(entry, file.Get(), destination, buffers);
    else
        Inflate(entry, file.Get(), destination, buffers);

    unzCloseCurrentFile(m_zipFile);
    if (!file.Close())
        RaiseFileError(FE_CANNOT_WRITE, destination.m_text);
    OnFileExtracted(destination);
}
