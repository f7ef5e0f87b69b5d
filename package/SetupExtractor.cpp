#include "package/SetupExtractor.h"

#include "fs/Path.h"
#include "fs/SavedDirectory.h"
#include "package/RunAndWait.h"
#include "platform/Platform.h"

CSetupExtractor::CSetupExtractor(const char* archivePath, const char* setupName)
    : CZipExtractor(archivePath), m_setupName(setupName)
{
    // One tail serves both targets: either separator names a folder.
    MakeNativeSeparators(m_setupName);
}

void CSetupExtractor::OnFileExtracted(const CStr& path)
{
    m_extractedFiles.Add(path);
}

const CStr* CSetupExtractor::FindSetupProgram() const
{
    uint32_t nameLength = m_setupName.Length();
    if (nameLength == 0)
        return nullptr;
    for (uint32_t i = 0; i < m_extractedFiles.m_count; ++i) {
        const CStr& path = m_extractedFiles[i];
        uint32_t length = path.Length();
        // The name must match whole components: mysetup.exe is no setup.exe.
        if (length > nameLength && path.m_text[length - nameLength - 1] == PATH_SEPARATOR &&
            path.EndsWith(m_setupName.m_text, true))
            return &path;
    }
    return nullptr;
}

void CSetupExtractor::RunSetup()
{
    const CStr* program = FindSetupProgram();
    if (!program)
        return;
    CStr folder = program->Left(int32_t(program->Length() - m_setupName.Length() - 1));
    CSavedDirectory saved(folder.m_text);
    RunAndWait(program->m_text);
}
