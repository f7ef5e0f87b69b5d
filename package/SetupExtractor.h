// SPDX-License-Identifier: Zlib
// CSetupExtractor: the extractor of a run. Of the extracted files it keeps
// the first one that the setup name matches, in extraction order, and it
// starts that setup program.
#pragma once

#include "package/ZipExtractor.h"
#include "platform/Process.h"
#include "support/Str.h"

class CSetupExtractor : public CZipExtractor {
public:
    CSetupExtractor(const char* archivePath, const char* setupName);

    // Keeps path when it is the first extracted file that the setup name
    // matches; nothing else is kept, so memory does not follow the number
    // of files.
    void OnFileExtracted(const CStr& path) override;

    // Starts the first extracted file whose path ends with the setup name at
    // a separator, with its folder as the current directory, and waits for
    // it (m_setupRan, m_setupEnd). Nothing is started for an empty name or
    // when no file matches. The package's options may pass the stub's own
    // arguments on (RunOptions.h).
    void RunSetup();

    // The first extracted path that the setup name matches; null for none.
    const CStr* FindSetupProgram() const;

    // The length of the setup name that path ends with at a separator, of
    // either reading; 0 when it ends with neither.
    uint32_t MatchSetupName(const CStr& path) const;

    // The setup name as this process's file calls spell it: read as UTF-8
    // where the tail's text is valid UTF-8, else in the system's ANSI code
    // page. m_setupNameSystem holds the latter reading where it differs
    // (an old package's name for an entry without the UTF-8 mark), else it
    // is empty.
    CStr m_setupName;
    CStr m_setupNameSystem;
    CStr m_setupProgram; // the first match; empty while none
    bool m_setupRan;         // RunSetup started it and it has ended
    CProgramEnd m_setupEnd;  // how, once it ran

};
