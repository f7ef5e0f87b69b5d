// Fuzz target: extraction. The input is a ZIP file, which CZipExtractor
// opens and extracts into the folder out of the scratch folder. Besides
// crashes and sanitizer reports, the target checks that nothing is written
// outside out (WriteGuard, and ScratchFolder::Clean afterwards) and that
// every file reported through OnFileExtracted is a plain file below out,
// and that none has a name that is not UTF-8 unless an entry without the
// UTF-8 flag has that name (flagged names must be UTF-8; others are bytes).
//
// Every extracted file and folder is registered with the process-wide
// TempFileRegistry, which deletes only at exit; the scratch folder is
// emptied after each input here, so the registry's entries name files
// that are already gone.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ScratchFolder.h"
#include "Utf8Decoder.h"
#include "WriteGuard.h"
#include "fs/TempFileRegistry.h"
#include "package/ZipExtractor.h"
#include "support/Error.h"
#include "unzip.h"

namespace {

class CRecordingExtractor : public CZipExtractor {
public:
    explicit CRecordingExtractor(const char* archivePath) : CZipExtractor(archivePath) {}
    void OnFileExtracted(const CStr& path) override { m_paths.push_back(path.m_text); }

    std::vector<std::string> m_paths;
};

[[noreturn]] void Fail(const char* what, const std::string& path)
{
    std::fprintf(stderr, "==ExtractFuzzer== %s: %s\n", what, path.c_str());
    std::abort();
}

// A name's components without empty and "." ones, joined by '/'.
std::string Components(const std::string& name)
{
    std::string out, part;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (!part.empty() && part != ".")
                out += (out.empty() ? "" : "/") + part;
            part.clear();
        } else {
            part += name[i];
        }
    }
    return out;
}

// The names of the archive's entries without the UTF-8 flag, read here
// through the library directly.
std::vector<std::string> UnflaggedNames(const std::string& archivePath)
{
    std::vector<std::string> names;
    unzFile zip = unzOpen(archivePath.c_str());
    if (!zip)
        return names;
    for (int walk = unzGoToFirstFile(zip); walk == UNZ_OK; walk = unzGoToNextFile(zip)) {
        unz_file_info info;
        char name[1024];
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        if (!(info.flag & 0x800) && info.size_filename < sizeof(name))
            names.push_back(Components(std::string(name, info.size_filename)));
    }
    unzClose(zip);
    return names;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ScratchFolder::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ScratchFolder& scratch = fuzz::ScratchFolder::Get();
    const std::string archivePath = scratch.Path() + "/archive.zip";
    const std::string outPath = scratch.Path() + "/out";
    if (!fuzz::WriteBytes(archivePath, data, size))
        Fail("cannot write the archive", archivePath);

    {
        CRecordingExtractor extractor(archivePath.c_str());
        {
            fuzz::WriteGuard guard(outPath);
            try {
                extractor.Open();
                extractor.ExtractAll(outPath.c_str());
            } catch (const CError&) {
            }
            extractor.Close();
        }
        for (const std::string& path : extractor.m_paths) {
            struct stat info;
            if (path.compare(0, outPath.size() + 1, outPath + "/") != 0)
                Fail("reported outside the extraction folder", path);
            if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                Fail("reported but no plain file", path);
            std::string relative = path.substr(outPath.size() + 1);
            if (!fuzz::DecodesAsUtf8(relative.data(), relative.size())) {
                std::vector<std::string> unflagged = UnflaggedNames(archivePath);
                if (std::find(unflagged.begin(), unflagged.end(), relative) == unflagged.end())
                    Fail("a name that is not UTF-8 extracted from a flagged entry", path);
            }
        }
    }
    // The registry would otherwise keep every path of every input until
    // exit, and each run would be slower than the last.
    DeleteRegisteredTempFiles();
    scratch.Clean();
    return 0;
}
