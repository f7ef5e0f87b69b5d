// The stub's own file.
#pragma once

#include "support/Str.h"

// The full path of the running executable. Throws a CError when it cannot
// be had, or does not fit MAX_PATH (a cut path would name another file).
CStr GetModulePath();
