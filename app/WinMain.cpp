// SPDX-License-Identifier: Zlib
// The stub's entry point: finds its own file, joins and extracts the
// package, runs the setup program and reports the first error in one box
// (or, for a package that asks for an unattended run, on the console).
#include "app/ModulePath.h"
#include "fs/TempFileRegistry.h"
#include "package/Package.h"
#include "package/PackageTail.h"
#include "package/Progress.h"
#include "package/RunOptions.h"
#include "package/SetupExtractor.h"
#include "package/StubMark.h"
#include "platform/ChildSignals.h"
#include "platform/FaultInjection.h"
#include "platform/Platform.h"
#include "platform/StubStart.h"
#include "support/Error.h"

// The mark by which the packaging tool knows this program for a stub.
extern const char kStubMark[];
const char kStubMark[] = STUB_MARK_HEAD STUB_MARK_BODY PLATFORM_NAME;

namespace {

// Owns the run's extractor: deleting it closes the archive, also while an
// error passes on its way to the box.
class CExtractorOwner {
public:
    explicit CExtractorOwner(CSetupExtractor* extractor) : m_extractor(extractor) {}
    ~CExtractorOwner() { delete m_extractor; }
    CExtractorOwner(const CExtractorOwner&) = delete;
    CExtractorOwner& operator=(const CExtractorOwner&) = delete;

    CSetupExtractor* m_extractor;
};

CSetupExtractor* OpenOwnPackage()
{
    CStr modulePath = GetModulePath();
    return OpenPackage(modulePath.m_text);
}

// Runs the package; returns the stub's exit code: 1, or, where the
// package asks for it, the setup program's.
int Run()
{
    CExtractorOwner owner(OpenOwnPackage());
    if (!owner.m_extractor)
        RaiseError("Memory error");
    CSetupExtractor& extractor = *owner.m_extractor;

    CStr directory(extractor.m_archivePath);
    int32_t separator = directory.ReverseFind(PATH_SEPARATOR);
    directory.Assign(directory.Left(separator < 0 ? 0 : separator));

    extractor.Open();
    extractor.ExtractAll(directory.m_text);
    extractor.RunSetup();
    extractor.Close();

    const CProgramEnd& end = extractor.m_setupEnd;
    if (!HasRunOption(PACKAGE_OPTION_EXIT_CODE) || !extractor.m_setupRan)
        return 1;
    // Ended by a signal (POSIX): so ends the stub, once its files are gone.
    if (end.m_signal != 0) {
        DeleteRegisteredTempFiles();
        EndBySignal(end.m_signal);
    }
    return end.m_exited ? end.m_exitCode : 1;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // The linker drops data that no code refers to.
    const char* volatile mark = kStubMark;
    (void)mark;
    HardenProcess();
#ifdef SFX_TEST_BUILD
    // The test build only: the tests' faults, from the environment.
    InstallFaultsFromEnvironment();
#endif
    try {
        return Run();
    } catch (const CError& error) {
        // A run the user cancelled shows nothing.
        CloseProgress();
        if (!IsCancel(error))
            ReportFailure(error.m_message.m_text);
    }
    return 1;
}
