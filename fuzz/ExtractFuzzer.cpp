// Fuzz target: extraction. The input is a ZIP file, which CZipExtractor
// opens and extracts into the folder out of the scratch folder. Besides
// crashes and sanitizer reports, the target checks that nothing is written
// outside out (WriteGuard, and ScratchFolder::Clean afterwards) and that
// every file reported through OnFileExtracted is a plain file below out.
//
// Every extracted file and folder is registered with the process-wide
// TempFileRegistry, which deletes only at exit; the scratch folder is
// emptied after each input here, so the registry's entries name files
// that are already gone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ScratchFolder.h"
#include "WriteGuard.h"
#include "fs/TempFileRegistry.h"
#include "package/ZipExtractor.h"
#include "support/Error.h"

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
        }
    }
    // The registry would otherwise keep every path of every input until
    // exit, and each run would be slower than the last.
    DeleteRegisteredTempFiles();
    scratch.Clean();
    return 0;
}
