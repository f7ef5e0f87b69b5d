// SPDX-License-Identifier: Zlib
#include "package/RunOptions.h"

#include "package/PackageTail.h"
#include "platform/Console.h"
#include "platform/MessageBox.h"

namespace {

// Holds the option bits of one run, 0 until SetRunOptions replaces them whole, and sends a failure
// to the console or a box by the unattended bit.
uint32_t s_options;

} // namespace

void SetRunOptions(uint32_t options)
{
    s_options = options;
}

bool HasRunOption(uint32_t option)
{
    return (s_options & option) != 0;
}

void ReportFailure(const char* message)
{
    if (HasRunOption(PACKAGE_OPTION_UNATTENDED))
        WriteConsoleMessage(message, "Error");
    else
        ShowErrorBox(message, "Error");
}
