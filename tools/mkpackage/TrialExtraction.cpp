// SPDX-License-Identifier: Zlib
#include "TrialExtraction.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "EntryRules.h"
#include "HostFiles.h"
#include "TempFolder.h"
#include "TextForms.h"
#include "fs/TempFileRegistry.h"
#include "package/EntryName.h"
#include "package/SetupExtractor.h"
#include "package/Zip64Sizes.h"
#include "support/Error.h"

namespace mkpackage {

// Proves that an archive can be extracted by extracting it. TryExtraction lists the central
// directory, judges that list by method, name and size, and then runs the extractor into a private
// folder that goes away on each way out. The checks come before the extraction so that a known
// obstacle gets advice instead of a bare extractor error. Where names collide by case, a respelled
// copy of the archive is extracted, and results are mapped back to the archive's own spelling.
// Extractor errors leave as StubRefusal, with this text in place of the temporary path.
const char kExtractionFolder[] = "<extraction folder>";

namespace {

// The stub's extractor, counting what it has written.
class CCheckingExtractor : public CSetupExtractor {
public:
    // The progress function is held by reference, so it has to outlive the extractor; a null one
    // is allowed and tested at each call.
    CCheckingExtractor(const char* archivePath, const char* setupName,
                       const std::function<void(uint64_t, uint64_t)>& progress)
        : CSetupExtractor(archivePath, setupName), m_progress(progress)
    {
    }

    void OnFileExtracted(const CStr& path) override
    {
        CSetupExtractor::OnFileExtracted(path);
        host::FileStatus info;
        // The size comes from the file on disk, not from the directory's promise. A file whose
        // status cannot be read adds nothing, so the count can end below m_total.
        if (host::Status(path.m_text, info))
            m_done += info.size;
        if (m_progress)
            m_progress(m_done, m_total);
    }

    uint64_t m_total = 0; // what progress counts to

private:
    const std::function<void(uint64_t, uint64_t)>& m_progress;
    uint64_t m_done = 0;
};

const uint32_t kUtf8Flag = 0x800;

bool IsAscii(const std::string& text)
{
    // Where char is signed, the byte 0xC3 is -61 and would pass as ASCII without the cast.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Whether the extra fields hold one with the ID.
bool HasExtraField(const char* extra, size_t length, unsigned id)
{
    // Each field is a two-byte ID and a two-byte length, both little endian, then the data. The
    // bytes 75 70 05 00 give ID 0x7075 and length 5, so the next field starts 9 bytes on. A length
    // that runs past the end moves at beyond it and ends the loop.
    for (size_t at = 0; at + 4 <= length;) {
        unsigned fieldId = uint8_t(extra[at]) | unsigned(uint8_t(extra[at + 1])) << 8;
        size_t size = uint8_t(extra[at + 2]) | size_t(uint8_t(extra[at + 3])) << 8;
        if (fieldId == id)
            return true;
        at += 4 + size;
    }
    return false;
}

// Words the refusal in CheckMethods, which lets 0 and 8 pass before it asks for a name.
const char* MethodName(int method)
{
    switch (method) {
    case 1: return "Shrink";
    case 6: return "Implode";
    case 9: return "Deflate64";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 93: return "zstd";
    case 95: return "xz";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES encryption";
    default: return "an unknown method";
    }
}

// Refuses the first entry that the stub cannot extract, naming it.
void CheckMethods(const std::vector<ArchiveEntry>& entries)
{
    for (const ArchiveEntry& entry : entries) {
        // Bit 0 of the flags marks encryption. It is tested ahead of the method, so that an
        // encrypted entry gets the advice about the password and not the one about compression.
        if ((entry.flags & 1) || entry.method == 99)
            throw UnsupportedEntry("entry '" + entry.name + "' is encrypted; the stub extracts no encrypted entries: "
                                   "re-pack it without a password");
        if (entry.method != 0 && entry.method != 8)
            throw UnsupportedEntry("entry '" + entry.name + "' is compressed with " + MethodName(entry.method) +
                                   " (method " + std::to_string(entry.method) +
                                   "); the stub extracts stored and deflated entries: re-pack it");
    }
}

// Refuses a trial that its folder has no room for.
void CheckRoom(const std::string& folder, const std::vector<ArchiveEntry>& entries)
{
    // Adds up the uncompressed sizes the directory declares: entries of 700 and 400 bytes are
    // refused with 1000 bytes free and pass with 1100. If the free space cannot be found out, the
    // trial goes ahead.
    uint64_t needed = 0, free = 0;
    for (const ArchiveEntry& entry : entries)
        needed += entry.size;
    if (host::FreeSpace(folder, free) && free < needed)
        throw NoRoomToTry("no space to try the extraction in " + host::FolderOf(folder) + ": it needs " +
                          std::to_string(needed) + " bytes, " + std::to_string(free) +
                          " are free (give --verify-dir DIR)");
}

// The entries as the archive's directory lists them; nothing is decided
// here, the extraction does that.
std::vector<ArchiveEntry> ListEntries(unzFile zip)
{
    std::vector<ArchiveEntry> entries;
    if (!zip)
        return entries;
    // The end of the directory and an error in it both end the walk, so the list may be shorter
    // than the archive claims.
    for (int walk = unzGoToFirstFile(zip); walk == UNZ_OK; walk = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        char name[4096];
        // An extra field's length is a 16-bit number, so this buffer holds the longest one.
        std::vector<unsigned char> extra(0xFFFF);
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name) - 1, extra.data(), uLong(extra.size()), nullptr,
                                    0) != UNZ_OK)
            break;
        unsigned long extraLength = std::min<unsigned long>(info.size_file_extra, extra.size());
        TakeZip64Sizes(extra.data(), extraLength, info); // as the extraction takes them
        // The recorded length may exceed the buffer; a longer name is cut to 4095 bytes, which
        // leaves room for the terminating zero.
        size_t length = std::min<size_t>(info.size_filename, sizeof(name) - 1);
        name[length] = 0;
        // The name as the stub spells it: converted by the UTF-8 flag, or
        // taken from a Unicode Path field.
        CStr used;
        MakeEntryName(name, length, info.flag, used, extra.data(), extraLength);
        ArchiveEntry entry;
        entry.name = used.Length() > 0 ? used.m_text : name; // "./" stays as it is
        entry.size = info.uncompressed_size;
        entry.compressedSize = info.compressed_size;
        entry.method = int(info.compression_method);
        entry.flags = uint32_t(info.flag);
        entry.folder = IsFolderEntry(entry.name);
        // Looks at the stored bytes, because the converted name no longer shows how the archive
        // spelled it.
        entry.unflaggedBeyondAscii = !(info.flag & kUtf8Flag) && !IsAscii(std::string(name, length));
        entry.unicodePath = HasExtraField(reinterpret_cast<const char*>(extra.data()), extraLength, 0x7075);
        entries.push_back(entry);
    }
    return entries;
}

// A name of the archive's directory, where it is stored and as stored.
struct StoredName {
    uint64_t offset;
    std::string name;
};

std::vector<StoredName> ReadStoredNames(unzFile zip)
{
    std::vector<StoredName> names;
    for (int walk = unzGoToFirstFile(zip); walk == UNZ_OK; walk = unzGoToNextFile(zip)) {
        unz_file_info info;
        char name[4096];
        unz64_file_pos position;
        // A name too long for the buffer ends the list, since a cut name could not be compared or
        // rewritten in place. No terminator is needed, as the string is built from the length.
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename > sizeof(name) || unzGetFilePos64(zip, &position) != UNZ_OK)
            break;
        // The name follows the 46 fixed bytes of the central record.
        names.push_back({uint64_t(position.pos_in_zip_directory) + 46, std::string(name, info.size_filename)});
    }
    return names;
}

// A copy of the archive at path whose names are spelled as a file system
// that ignores case makes them, when two of them differ only in case;
// false when the names need no change or cannot be found in place.
bool WriteFoldedCopy(unzFile zip, const std::string& path, const std::string& copy)
{
    // Works on the raw stored names, not the converted ones of ListEntries, because they are
    // overwritten byte for byte. Each new name must be as long as the old one, or it would run
    // into the rest of the record. With Readme.txt followed by README.TXT, the second becomes
    // Readme.txt. A copy left behind by a false return may be half changed and must not be used.
    std::vector<StoredName> stored = ReadStoredNames(zip);
    std::vector<std::string> names;
    for (const StoredName& entry : stored)
        names.push_back(entry.name);
    if (!FindCaseCollision(names))
        return false;
    std::vector<std::string> folded = FoldAsFirstSpelled(names);

    std::error_code error;
    if (!std::filesystem::copy_file(path, copy, error))
        return false;
    std::fstream file(copy, std::ios::binary | std::ios::in | std::ios::out);
    for (size_t i = 0; i < stored.size(); ++i) {
        if (folded[i] == stored[i].name)
            continue;
        std::string found(stored[i].name.size(), '\0');
        file.seekg(std::streamoff(stored[i].offset));
        file.read(&found[0], std::streamsize(found.size()));
        if (!file || found != stored[i].name)
            return false; // the directory is not where the offsets say
        // A file stream needs a seek between reading and writing.
        file.seekp(std::streamoff(stored[i].offset));
        file.write(folded[i].data(), std::streamsize(folded[i].size()));
    }
    // Closing writes out what is still buffered, so a full disk shows in the stream state tested
    // next.
    file.close();
    return bool(file);
}

} // namespace

std::unique_ptr<TempFolder> MakeTrialFolder(const std::string& parent)
{
    std::string where = parent.empty() ? TempFolder::SystemDirectory() : parent;
    try {
        return std::unique_ptr<TempFolder>(new TempFolder(where, "mkpackage-"));
    } catch (const std::runtime_error& error) {
        throw NoRoomToTry(std::string("no space to try the extraction in ") + where + " (" + error.what() +
                          "): give --verify-dir DIR");
    }
}

ArchiveContents TryExtraction(const std::string& path, const std::string& setupName,
                              const std::function<void(uint64_t, uint64_t)>& progress, bool ignoreCase,
                              const std::string& parent)
{
    // Declared outside the try block, so the folder outlives the extractors that have files open
    // in it.
    std::unique_ptr<TempFolder> folder = MakeTrialFolder(parent);
    // Entries get a folder of their own, so one named folded.zip cannot meet the copy beside it.
    std::string target = folder->Path() + "/files";
    std::string foldedCopy = folder->Path() + "/folded.zip";
    ArchiveContents contents;
    std::vector<std::string> names, folded;
    try {
        std::string extracted = path;
        {
            CZipExtractor listing(path.c_str());
            listing.Open();
            contents.entries = ListEntries(listing.m_zipFile);
            CheckMethods(contents.entries);
            std::vector<PayloadEntry> listed;
            for (const ArchiveEntry& entry : contents.entries)
                listed.push_back({entry.name, entry.folder});
            std::string refusal = EntryListRefusal(listed, ignoreCase);
            if (!refusal.empty())
                throw UnsupportedEntry(refusal);
            CheckRoom(folder->Path(), contents.entries);
            // Where names differ only in case, the extraction takes them
            // as Windows does: spelled as the first of them.
            if (ignoreCase && WriteFoldedCopy(listing.m_zipFile, path, foldedCopy)) {
                extracted = foldedCopy;
                // These are the converted names, as extracted paths and messages carry them. names
                // and folded run parallel to contents.entries; without a folded copy both stay
                // empty.
                for (const ArchiveEntry& entry : contents.entries)
                    names.push_back(entry.name);
                folded = FoldAsFirstSpelled(names);
            }
        }
        CCheckingExtractor extractor(extracted.c_str(), setupName.c_str(), progress);
        extractor.Open();
        for (const ArchiveEntry& entry : contents.entries)
            extractor.m_total += entry.size;
        extractor.ExtractAll(target.c_str());
        if (const CStr* program = extractor.FindSetupProgram()) {
            // The extracted path back to the entry's name, as the archive
            // spells it.
            host::FileStatus info;
            if (host::Status(program->m_text, info))
                contents.setupMode = info.mode;
            // Cuts off the target and the separator after it: with the target /tmp/x/files, 12
            // characters long, /tmp/x/files/bin/setup becomes bin/setup.
            std::string extractedName = std::string(program->m_text).substr(target.size() + 1);
            std::replace(extractedName.begin(), extractedName.end(), '\\', '/');
            contents.setupEntry = extractedName;
            for (size_t i = 0; i < contents.entries.size(); ++i) {
                // Compares the spelling that was extracted but reports the archive's own. The
                // first match wins: Setup.exe and SETUP.EXE both fold to Setup.exe, and the entry
                // at index 0 is taken.
                std::string name = i < folded.size() ? folded[i] : contents.entries[i].name;
                std::replace(name.begin(), name.end(), '\\', '/');
                if (name == extractedName) {
                    contents.setupEntry = contents.entries[i].name;
                    break;
                }
            }
        }
        extractor.Close();
    } catch (const CError& error) {
        DeleteRegisteredTempFiles();
        uint64_t free = 0;
        // A disk that fills up during the extraction also arrives as a CError. With less than
        // 65536 bytes left it is reported as missing room, not as a refusal of the archive.
        if (host::FreeSpace(folder->Path(), free) && free < 65536)
            throw NoRoomToTry("no space to try the extraction in " + host::FolderOf(folder->Path()) +
                              " (give --verify-dir DIR)");
        std::string message = pack::ReplaceAll(error.m_message.m_text, target, kExtractionFolder);
        // The entry that failed under its own spelling, as the stub names it.
        for (size_t i = folded.size(); i-- > 0;)
            if (folded[i] != names[i] && message.find(folded[i]) != std::string::npos) {
                message = pack::ReplaceAll(message, folded[i], names[i]);
                break;
            }
        throw StubRefusal(message);
    } catch (...) {
        // UnsupportedEntry and NoRoomToTry from the checks above pass through here unchanged.
        DeleteRegisteredTempFiles();
        throw;
    }
    DeleteRegisteredTempFiles();
    return contents;
}

} // namespace mkpackage
