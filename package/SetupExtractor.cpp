// SPDX-License-Identifier: Zlib
#include "package/SetupExtractor.h"

#include "fs/Path.h"
#include "fs/SavedDirectory.h"
#include "package/EntryName.h"
#include "package/PackageTail.h"
#include "package/Progress.h"
#include "package/RunOptions.h"
#include "package/RunAndWait.h"
#include "package/SetupName.h"
#include "platform/Platform.h"

#include <string.h>

CSetupExtractor::CSetupExtractor(const char* archivePath, const char* setupName)
    : CZipExtractor(archivePath), m_setupName(setupName), m_setupRan(false), m_setupEnd()
{
    // The tail does not say which code page its name is in: it may mean
    // the UTF-8 name of a flagged entry or the ANSI name of an entry made
    // the old way. Both readings are tried, the UTF-8 one first.
    CStr asUtf8, asSystem;
    MakeTailNames(setupName, asUtf8, asSystem);
    if (asUtf8.Length() > 0)
        m_setupName.Assign(asUtf8);
    else if (asSystem.Length() > 0)
        m_setupName.Assign(asSystem);
    if (asSystem.Length() > 0 && strcmp(asSystem.m_text, m_setupName.m_text) != 0)
        m_setupNameSystem.Assign(asSystem);
    // One tail serves both targets: either separator names a folder.
    MakeNativeSeparators(m_setupName);
    MakeNativeSeparators(m_setupNameSystem);
}

void CSetupExtractor::OnFileExtracted(const CStr& path)
{
    if (m_setupProgram.Length() == 0 && MatchSetupName(path) > 0)
        m_setupProgram.Assign(path);
}

uint32_t CSetupExtractor::MatchSetupName(const CStr& path) const
{
    if (EndsWithSetupName(path.m_text, m_setupName.m_text))
        return m_setupName.Length();
    if (EndsWithSetupName(path.m_text, m_setupNameSystem.m_text))
        return m_setupNameSystem.Length();
    return 0;
}

const CStr* CSetupExtractor::FindSetupProgram() const
{
    return m_setupProgram.Length() > 0 ? &m_setupProgram : nullptr;
}

void CSetupExtractor::RunSetup()
{
    // The extraction is over: its window goes before anything starts.
    CloseProgress();
    const CStr* program = FindSetupProgram();
    if (!program)
        return;
    uint32_t nameLength = MatchSetupName(*program);
    CStr folder = program->Left(int32_t(program->Length() - nameLength - 1));
    CSavedDirectory saved(folder.m_text);
    m_setupEnd = RunAndWait(program->m_text, program->m_text + program->Length() - nameLength,
                            HasRunOption(PACKAGE_OPTION_PASS_ARGUMENTS));
    m_setupRan = true;
}
