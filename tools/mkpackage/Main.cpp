// SPDX-License-Identifier: Zlib
// mkpackage: makes self-extracting setup packages from a folder or a ZIP
// file, and verifies them as the stub will read them.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "Interrupt.h"
#include "Options.h"
#include "PackSteps.h"
#include "TextForms.h"
#include "Verify.h"
#include "fs/TempFileRegistry.h"
#include "platform/DllSearch.h"

int main(int argc, char** argv)
{
    using namespace mkpackage;
    RestrictDllSearch();
    Options options;
    try {
        options = ParseOptions(argc, argv, std::getenv("SOURCE_DATE_EPOCH"));
    } catch (const UsageError& error) {
        std::fprintf(stderr, "mkpackage: %s\nTry 'mkpackage --help' for more information.\n",
                     pack::PrintableLines(error.what()).c_str());
        return 2;
    }
    if (options.mode == Mode::Help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (options.mode == Mode::Version) {
        std::printf("mkpackage %s\n", MKPACKAGE_VERSION);
        return 0;
    }

    // The stub's extractor registers what it writes; the registry's own
    // signal handlers, set up with it, give way to the ones of this tool,
    // which unwind and remove the temporary folders.
    DeleteRegisteredTempFiles();
    InstallInterruptHandlers();
    int status = 1;
    try {
        status = options.mode == Mode::Verify ? VerifyCommand(options) : Pack(options, argv[0]);
    } catch (const Interrupted&) {
        std::fprintf(stderr, "mkpackage: interrupted\n");
        RaiseInterrupt();
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "mkpackage: %s\n", pack::PrintableLines(error.what()).c_str());
    }
    return status;
}
