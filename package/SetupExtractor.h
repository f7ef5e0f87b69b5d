// CSetupExtractor: the extractor of a run. It keeps the list of extracted
// files and starts the setup program that the package names.
#pragma once

#include "package/ZipExtractor.h"
#include "support/StrArray.h"

class CSetupExtractor : public CZipExtractor {
public:
    CSetupExtractor(const char* archivePath, const char* setupName);

    void OnFileExtracted(const CStr& path) override;

    // Starts the first extracted file whose path ends with the setup name at
    // a separator, with its folder as the current directory, and waits for
    // it. Nothing is started for an empty name or when no file matches.
    void RunSetup();

    // The first extracted path that the setup name matches; null for none.
    const CStr* FindSetupProgram() const;

    CStr m_setupName;
    CStrArray m_extractedFiles;
};
