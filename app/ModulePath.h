// SPDX-License-Identifier: Zlib
// The stub's own file.
#pragma once

#include "support/Str.h"

// The current full path of the running executable's file (ModuleImage.h):
// the volumes lie beside it, and the package is read from the program's
// own image. Throws a CError when it cannot be had or does not fit a path
// buffer (a cut path would name another file).
CStr GetModulePath();
