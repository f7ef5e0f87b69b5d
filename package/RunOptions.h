// SPDX-License-Identifier: Zlib
// The choices that a package's options block makes for its run
// (PACKAGE_OPTION_* of PackageTail.h), known from the moment its tail has
// been read. A package without the block leaves every one off, and its
// run is the plain one: no window, no arguments, exit code 1, boxes.
#pragma once

#include <stdint.h>

void SetRunOptions(uint32_t options);

bool HasRunOption(uint32_t option);

// Shows a failure as the run's options say: in the "Error" box, or, for
// an unattended run, as a line on the console (platform/Console.h).
void ReportFailure(const char* message);
