// SPDX-License-Identifier: Zlib
// Fuzz target: extraction, as the stub makes it. The input is a ZIP file.
// As in a run, a private working folder is made and registered first, the
// archive is registered and written into it, and the stub's extractor
// (CSetupExtractor, with the setup name "setup.exe") opens the archive and
// extracts it into that folder; the setup program it finds is compared, but
// never started. The clean-up at exit is then made as the stub makes it, and
// must leave nothing: not the working folder, not anything inside it.
//
// The oracle is a reading of the archive of the target's own (ZipDirectory
// and EntryRule, which use nothing of the stub's code): it follows the
// extraction entry by entry, as far as it can tell what the stub must do.
// Up to that point the files reported, their contents and the tree on disk
// must be exactly what it expects, and so must the outcome (success, or the
// exact message) when it can follow the whole archive: a clean archive must
// extract. An archive whose entries share their bytes with each other or
// with the central directory is refused before anything is written. Beyond
// the point it can follow, every file reported must still be a plain file
// below the folder that an entry of the archive accounts for, in the
// directory's order: its name as the name rule takes it (the Unicode Path
// field, the UTF-8 flag, the "." components dropped), inside the path
// limits, its content of the entry's CRC-32 and size. Names are compared
// normalized on both sides. Nothing is written outside the working folder
// (WriteGuard, and ScratchFolder::Clean afterwards).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <vector>
#include <zlib.h>

#include "EntryRule.h"
#include "ScratchFolder.h"
#include "WriteGuard.h"
#include "ZipDirectory.h"
#include "fs/TempFileRegistry.h"
#include "package/SetupExtractor.h"
#include "platform/FileSystem.h"
#include "support/Error.h"

namespace {

namespace fs = std::filesystem;

const char kSetupName[] = "setup.exe";
// The shape of the name of the stub's joined archive in its working folder.
const char kArchiveName[] = "s1v.zip";

const char kNoInfo[] = "Archive is bad or corrupted.\nCan not get file info.";
const char kCannotOpenEntry[] = "Archive is bad or corrupted.\nCan not open file in ZIP.";
const char kNoDirectory[] = "Can not createtemp directory";
const char kCannotLocate[] = "Can not locate file in ZIP";

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "==ExtractFuzzer== %s: %s\n", what, detail.c_str());
    std::abort();
}

std::string BadFile(const std::string& name)
{
    return "File " + name + " is bad or corrupted.";
}

uint32_t Crc(const std::string& bytes)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

struct Reported {
    std::string path;    // as the extractor reported it
    std::string content; // when it was reported
};

class CRecordingExtractor : public CSetupExtractor {
public:
    explicit CRecordingExtractor(const char* archivePath) : CSetupExtractor(archivePath, kSetupName) {}

    void OnFileExtracted(const CStr& path) override
    {
        CSetupExtractor::OnFileExtracted(path);
        struct stat info;
        if (lstat(path.m_text, &info) != 0 || !S_ISREG(info.st_mode))
            Fail("reported but no plain file", path.m_text);
        m_reported.push_back({path.m_text, fuzz::ReadBytes(path.m_text)});
    }

    std::vector<Reported> m_reported;
};

// What the tree holds at a normalized path below the working folder.
struct Node {
    bool folder = false;
    std::string content;
};

struct Expected {
    std::string path; // normalized, below the working folder
    std::string content;
};

// What the extraction must give, as far as the oracle follows it.
struct Expectation {
    enum Outcome { SUCCESS, FAILURE, UNKNOWN } outcome = UNKNOWN;
    std::string message;          // FAILURE: the exact message
    std::vector<Expected> files;  // reported in this order (UNKNOWN: the first ones)
    std::map<std::string, Node> tree;
};

// Room the oracle may count on for the entries' claimed sizes.
uint64_t g_room = 0;

struct Span {
    uint64_t start, end;
};

// The entry's data as the oracle decodes it; false when it does not
// decode to exactly the entry's size and CRC.
bool Decode(const std::string& bytes, const fuzz::ZipRecord& record, const fuzz::ZipLocal& local,
            std::string& content)
{
    uint64_t size = bytes.size();
    uint64_t at = local.dataStart;
    uint64_t available = at <= size ? std::min(record.compressedSize, size - at) : 0;
    if (record.method == 0) {
        if (record.compressedSize != record.uncompressedSize || available != record.uncompressedSize)
            return false;
        content = bytes.substr(size_t(at), size_t(available));
    } else if (record.uncompressedSize == 0) {
        // An empty entry's data is never read.
        content.clear();
    } else {
        // In pieces, never past one byte more than the entry claims.
        z_stream stream = {};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            Fail("no memory for the oracle's inflate", "");
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
        stream.avail_in = uInt(available);
        char piece[64 * 1024];
        int result = Z_OK;
        while (result == Z_OK && content.size() <= record.uncompressedSize) {
            stream.next_out = reinterpret_cast<Bytef*>(piece);
            stream.avail_out = sizeof(piece);
            result = inflate(&stream, Z_NO_FLUSH);
            content.append(piece, sizeof(piece) - stream.avail_out);
        }
        inflateEnd(&stream);
        if (result != Z_STREAM_END || content.size() != record.uncompressedSize)
            return false;
    }
    return Crc(content) == record.crc;
}

// The spans of the entries the survey sees; false when they certainly
// make the stub refuse the archive. unknown tells whether an entry's span
// could not be had.
// The archive of no entries written with nothing in front of it: one end
// record whose fields are all zero, followed by exactly its comment.
bool IsLoneEndRecord(const std::string& bytes)
{
    if (bytes.size() < 22 || bytes.compare(0, 4, "PK\x05\x06") != 0)
        return false;
    for (size_t at = 4; at < 20; ++at)
        if (bytes[at] != 0)
            return false;
    size_t comment = uint8_t(bytes[20]) | size_t(uint8_t(bytes[21])) << 8;
    return bytes.size() == 22 + comment;
}

bool SpansHold(const fuzz::ZipDirectory& directory, bool& unknown)
{
    std::vector<Span> spans;
    unknown = false;
    for (const fuzz::ZipRecord& record : directory.Records()) {
        if (!record.surveyReads)
            break;
        if (record.nameLength >= 4096)
            continue;
        fuzz::ZipLocal local = directory.Local(record);
        if (!local.coherent)
            continue;
        if (!record.sizesKnown) {
            unknown = true;
            continue;
        }
        uint64_t header = 30 + uint64_t(record.nameLength) + local.extraLength;
        Span span = {local.dataStart - header, local.dataStart + record.compressedSize};
        if (local.dataStart < header || span.end < local.dataStart || span.end > directory.DirectoryStart())
            return false;
        spans.push_back(span);
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].start < spans[i - 1].end)
            return false;
    return true;
}

// The folders and file the stub makes for the entry at relative (normalized)
// are possible: no file where a folder must be, and for a file no folder in
// its place.
bool Fits(const std::map<std::string, Node>& tree, const std::string& relative, bool folder)
{
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
        auto it = tree.find(relative.substr(0, slash));
        if (it != tree.end() && !it->second.folder)
            return false;
    }
    auto it = tree.find(relative);
    return it == tree.end() || it->second.folder == folder;
}

void AddFolders(std::map<std::string, Node>& tree, const std::string& relative, bool withLast)
{
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
        tree[relative.substr(0, slash)].folder = true;
    if (withLast)
        tree[relative].folder = true;
}

Expectation Expect(const std::string& bytes, const fuzz::ZipDirectory& directory, const std::string& out,
                   const std::string& archivePath)
{
    Expectation expected;
    expected.tree[kArchiveName].content = bytes;
    auto fail = [&expected](const std::string& message) {
        expected.outcome = Expectation::FAILURE;
        expected.message = message;
        return expected;
    };
    // An archive of no entries and nothing in front of it: the end record
    // alone at offset 0 (every field zero, then its comment), which the
    // library does not find but the stub takes as the empty archive.
    if (IsLoneEndRecord(bytes)) {
        expected.outcome = Expectation::SUCCESS;
        return expected;
    }
    if (!directory.Opens())
        return fail("Can not open " + archivePath + ".");
    if (directory.EntryCount() == 0) {
        expected.outcome = Expectation::SUCCESS;
        return expected;
    }

    // The survey, before anything is written: the entries' spans, then
    // the room their claimed sizes take.
    bool unknownSpan = false;
    if (!SpansHold(directory, unknownSpan))
        return fail(BadFile(archivePath));
    uint64_t claimed = 0;
    for (const fuzz::ZipRecord& record : directory.Records()) {
        if (!record.surveyReads)
            break;
        if (!record.sizesKnown)
            unknownSpan = true;
        claimed += std::min<uint64_t>(record.uncompressedSize, g_room + 1);
    }
    if (unknownSpan || claimed > g_room)
        return expected;

    for (const fuzz::ZipRecord& record : directory.Records()) {
        if (!record.readsWhole)
            return fail(kNoInfo);
        fuzz::EntryNameVerdict verdict = fuzz::JudgeEntryName(record.name, record.flag, record.extra);
        if (!verdict.accepted)
            return fail(BadFile(verdict.shown));
        if (verdict.name.empty())
            continue;
        std::string destination = out + "/" + fuzz::WithSlashes(verdict.name);
        if (!fuzz::FitsPosixLimits(destination))
            return fail(BadFile(verdict.name));
        std::string relative = fuzz::Normalize(verdict.name);
        bool folder = fuzz::IsFolderName(verdict.name);
        // A file of the archive's own name would be written over the
        // archive while it is read.
        if (!folder && relative == kArchiveName)
            return expected;
        if (!Fits(expected.tree, relative, folder)) {
            if (folder)
                return fail(kNoDirectory);
            return expected;
        }
        if (folder) {
            AddFolders(expected.tree, relative, true);
            continue;
        }
        if ((record.method != 0 && record.method != 8) || (record.flag & 1))
            return fail(kCannotOpenEntry);
        fuzz::ZipLocal local = directory.Local(record);
        if (!local.coherent)
            return fail(kCannotOpenEntry);
        std::string content;
        if (!record.plain || !Decode(bytes, record, local, content))
            return expected;
        AddFolders(expected.tree, relative, false);
        expected.tree[relative] = Node{false, content};
        expected.files.push_back({relative, content});
    }
    if (!directory.WalkEnds())
        return fail(kCannotLocate);
    expected.outcome = Expectation::SUCCESS;
    return expected;
}

// A reported file that an entry after those already matched accounts for;
// next moves past it.
bool AccountedFor(const fuzz::ZipDirectory& directory, const std::string& out, const Reported& file, size_t& next)
{
    const std::vector<fuzz::ZipRecord>& records = directory.Records();
    std::string relative = fuzz::Normalize(file.path.substr(out.size() + 1));
    for (size_t i = next; i < records.size(); ++i) {
        const fuzz::ZipRecord& record = records[i];
        if (!record.readsWhole)
            return false;
        fuzz::EntryNameVerdict verdict = fuzz::JudgeEntryName(record.name, record.flag, record.extra);
        if (!verdict.accepted || verdict.name.empty() || fuzz::IsFolderName(verdict.name) ||
            fuzz::Normalize(verdict.name) != relative ||
            !fuzz::FitsPosixLimits(out + "/" + fuzz::WithSlashes(verdict.name)))
            continue;
        bool supported = (record.method == 0 || record.method == 8) && !(record.flag & 1);
        if (!supported || !directory.Local(record).coherent || Crc(file.content) != record.crc ||
            (record.sizesKnown && file.content.size() != record.uncompressedSize))
            continue;
        next = i + 1;
        return true;
    }
    return false;
}

std::map<std::string, Node> TreeOnDisk(const std::string& out)
{
    std::map<std::string, Node> tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(out, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::string relative = it->path().string().substr(out.size() + 1);
        if (it->is_symlink(error))
            Fail("a link in the extraction folder", relative);
        Node& node = tree[relative];
        node.folder = it->is_directory(error);
        if (!node.folder)
            node.content = fuzz::ReadBytes(it->path().string());
    }
    return tree;
}

std::string Describe(const std::map<std::string, Node>& tree)
{
    std::string text;
    for (const auto& [path, node] : tree)
        text += "\n  " + path + (node.folder ? "/" : " (" + std::to_string(node.content.size()) + " bytes)");
    return text;
}

bool EndsWithSetupName(const std::string& path)
{
    std::string name = kSetupName;
    if (path.size() <= name.size() || path[path.size() - name.size() - 1] != '/')
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = path[path.size() - name.size() + i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != name[i])
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ScratchFolder& scratch = fuzz::ScratchFolder::Get();
    // A quarter of the room on the scratch folder's volume, at most 64 MiB,
    // for what the entries of an archive that extracts claim.
    struct statvfs volume;
    uint64_t free = statvfs(scratch.Path().c_str(), &volume) == 0 ? uint64_t(volume.f_bavail) * volume.f_frsize : 0;
    g_room = std::min<uint64_t>(free / 4, 64u << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ScratchFolder& scratch = fuzz::ScratchFolder::Get();
    const std::string out = scratch.Path() + "/s1";
    const std::string archivePath = out + "/" + kArchiveName;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The run's working folder and its archive, registered as the stub
    // registers them.
    if (MakePrivateFolder(out.c_str()) != 0 || !RegisterTempDirectory(CStr(out.c_str())) ||
        !RegisterTempFile(CStr(archivePath.c_str())) || !fuzz::WriteBytes(archivePath, data, size))
        Fail("cannot make the working folder", out);
    const fuzz::ZipDirectory directory(bytes);
    const Expectation expected = Expect(bytes, directory, out, archivePath);

    std::vector<Reported> reported;
    std::string setupProgram;
    bool failed = false;
    std::string message;
    {
        CRecordingExtractor extractor(archivePath.c_str());
        {
            fuzz::WriteGuard guard(out);
            try {
                extractor.Open();
                extractor.ExtractAll(out.c_str());
            } catch (const CError& error) {
                failed = true;
                message = error.m_message.m_text;
            }
            extractor.Close();
        }
        reported = extractor.m_reported;
        if (const CStr* program = extractor.FindSetupProgram())
            setupProgram = program->m_text;
    }

    // FUZZ_EXPLAIN=1: what the oracle expected and what came, one line.
    static const bool explain = std::getenv("FUZZ_EXPLAIN") != nullptr;
    if (explain)
        std::fprintf(stderr, "==ExtractFuzzer== expected %s%s%s (%zu files); got %s%s (%zu files)\n",
                     expected.outcome == Expectation::SUCCESS   ? "success"
                     : expected.outcome == Expectation::FAILURE ? "failure: "
                                                                : "unknown",
                     expected.message.c_str(), "", expected.files.size(), failed ? "failure: " : "success",
                     message.c_str(), reported.size());

    // What every run must hold.
    size_t next = 0;
    std::string firstSetup;
    for (const Reported& file : reported) {
        if (file.path.compare(0, out.size() + 1, out + "/") != 0)
            Fail("reported outside the extraction folder", file.path);
        if (!AccountedFor(directory, out, file, next))
            Fail("a file reported that no entry of the archive accounts for", file.path);
        if (firstSetup.empty() && EndsWithSetupName(file.path))
            firstSetup = file.path;
    }
    if (setupProgram != firstSetup)
        Fail("the setup program found is not the first file of its name", setupProgram + " for " + firstSetup);

    // What the oracle could follow.
    if (reported.size() < expected.files.size() ||
        (expected.outcome != Expectation::UNKNOWN && reported.size() != expected.files.size()))
        Fail("files reported other than expected", std::to_string(reported.size()) + " reported, " +
                                                       std::to_string(expected.files.size()) + " expected" +
                                                       (failed ? ", with: " + message : ""));
    for (size_t i = 0; i < expected.files.size(); ++i) {
        if (fuzz::Normalize(reported[i].path.substr(out.size() + 1)) != expected.files[i].path ||
            reported[i].content != expected.files[i].content)
            Fail("a file reported other than expected", reported[i].path + " for " + expected.files[i].path);
    }
    if (expected.outcome == Expectation::SUCCESS && failed)
        Fail("an archive that extracts was refused", message);
    if (expected.outcome == Expectation::FAILURE && (!failed || message != expected.message))
        Fail("refused otherwise than expected", (failed ? message : "(extracted)") + " for " + expected.message);
    if (expected.outcome != Expectation::UNKNOWN) {
        std::map<std::string, Node> tree = TreeOnDisk(out);
        if (tree.size() != expected.tree.size() ||
            !std::equal(tree.begin(), tree.end(), expected.tree.begin(), [](const auto& a, const auto& b) {
                return a.first == b.first && a.second.folder == b.second.folder && a.second.content == b.second.content;
            }))
            Fail("the tree extracted is not the tree expected", Describe(tree) + "\nexpected:" + Describe(expected.tree));
    }

    // The clean-up at exit, made now: it removes the working folder whole,
    // and touches nothing outside it.
    {
        fuzz::WriteGuard guard(out);
        DeleteRegisteredTempFiles();
    }
    std::error_code error;
    if (fs::exists(fs::symlink_status(out, error)))
        Fail("the clean-up left the working folder behind", Describe(TreeOnDisk(out)));
    scratch.Clean();
    return 0;
}
