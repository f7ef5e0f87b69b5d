/*
 * Extracts a ZIP file into a temporary folder with the stub's own extractor, so that a refusal
 * comes in the stub's words. TestArchive opens the archive, lists its directory through the
 * extractor's handle and adds up the listed sizes as the total; only then does it extract, and
 * each extracted file raises the count and calls progress. The registered temporary files are
 * deleted on success and on failure alike.
 */
#include "ArchiveTest.h"

#include <algorithm>

#include "EntryRules.h"
#include "HostFiles.h"
#include "TempFolder.h"
#include "fs/TempFileRegistry.h"
#include "package/EntryName.h"
#include "package/SetupExtractor.h"
#include "package/Zip64Sizes.h"
#include "support/Error.h"

namespace mkpackage {

const char kExtractionFolder[] = "<extraction folder>";

namespace {

// The stub's extractor, counting what it has written.
class CCheckingExtractor : public CSetupExtractor {
public:
    CCheckingExtractor(const char* archivePath, const char* setupName,
                       const std::function<void(uint64_t, uint64_t)>& progress)
        : CSetupExtractor(archivePath, setupName), m_progress(progress)
    {
    }

    void OnFileExtracted(const CStr& path) override
    {
        // The base class handles the file first. The size is then taken from the file on disk, not
        // from the directory; a file whose status cannot be read adds nothing, though progress is
        // still called.
        CSetupExtractor::OnFileExtracted(path);
        host::FileStatus info;
        if (host::Status(path.m_text, info))
            m_done += info.size;
        if (m_progress)
            m_progress(m_done, m_total);
    }

    uint64_t m_total = 0; // what progress counts to

private:
    // A reference, so the caller's function must outlive the extractor.
    const std::function<void(uint64_t, uint64_t)>& m_progress;
    uint64_t m_done = 0;
};

// The entries as the archive's directory lists them; nothing is decided
// here, the extraction does that.
std::vector<ArchiveEntry> ListEntries(unzFile zip)
{
    std::vector<ArchiveEntry> entries;
    if (!zip)
        return entries;
    for (int walk = unzGoToFirstFile(zip); walk == UNZ_OK; walk = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        TakeZip64Sizes(zip, info); // as the extraction takes them
        // minizip adds the null only when the name is shorter than the buffer, so one byte is held
        // back: of a 2,000-byte name 1,023 bytes are kept, and name[1023] becomes the null.
        size_t length = std::min<size_t>(info.size_filename, sizeof(name) - 1);
        name[length] = 0;
        // The name as the stub spells it, converted by the UTF-8 flag.
        CStr used;
        MakeEntryName(name, length, info.flag, used);
        ArchiveEntry entry;
        entry.name = used.Length() > 0 ? used.m_text : name; // "./" stays as it is
        entry.size = info.uncompressed_size;
        entry.compressedSize = info.compressed_size;
        entry.method = int(info.compression_method);
        entry.folder = IsFolderEntry(entry.name);
        entries.push_back(entry);
    }
    return entries;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains from is not
    // replaced again. from must not be empty, or the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

ArchiveContents TestArchive(const std::string& path, const std::string& setupName,
                            const std::function<void(uint64_t, uint64_t)>& progress)
{
    TempFolder folder(TempFolder::SystemDirectory(), "mkpackage-");
    std::string target = folder.Path() + "/files";
    ArchiveContents contents;
    try {
        CCheckingExtractor extractor(path.c_str(), setupName.c_str(), progress);
        extractor.Open();
        contents.entries = ListEntries(extractor.m_zipFile);
        for (const ArchiveEntry& entry : contents.entries)
            extractor.m_total += entry.size;
        extractor.ExtractAll(target.c_str());
        // The path starts with target and a separator: with the 12 characters of '/tmp/x/files',
        // substr(13) of '/tmp/x/files/bin/setup.exe' is 'bin/setup.exe'.
        if (const CStr* program = extractor.FindSetupProgram())
            contents.setupEntry = std::string(program->m_text).substr(target.size() + 1);
        extractor.Close();
    } catch (const CError& error) {
        DeleteRegisteredTempFiles();
        throw StubRefusal(ReplaceAll(error.m_message.m_text, target, kExtractionFolder));
    } catch (...) {
        DeleteRegisteredTempFiles();
        throw;
    }
    DeleteRegisteredTempFiles();
    return contents;
}

} // namespace mkpackage
