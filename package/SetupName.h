// SPDX-License-Identifier: Zlib
// The rule by which a setup program name picks a file: the one rule that
// the stub and the packaging tool both apply.
#pragma once

// True when path ends with setupName at a separator: setupName is not
// empty, the text before it ends with a separator, and the rest equals
// setupName with ASCII letters compared without regard to case. '/' and
// '\' are the same separator on both sides, so one name serves packages
// for either target. A path that ends inside a name (mysetup.exe for
// setup.exe) does not match.
bool EndsWithSetupName(const char* path, const char* setupName);
