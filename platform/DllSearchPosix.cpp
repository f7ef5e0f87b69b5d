#include "platform/DllSearch.h"

void RestrictDllSearch() {}
