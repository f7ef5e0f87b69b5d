// SPDX-License-Identifier: Zlib
#include "platform/DllSearch.h"

void RestrictDllSearch() {}
