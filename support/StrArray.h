// SPDX-License-Identifier: Zlib
// CStrArray: the growing array of strings that carries lists of paths.
#pragma once

#include "support/GrowArray.h"
#include "support/Str.h"

typedef CGrowArray<CStr> CStrArray;
