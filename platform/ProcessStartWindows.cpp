#include "platform/ProcessStart.h"

#include "platform/DllSearch.h"

#include <stdlib.h>
#include <windows.h>

// The default terminate handler prints through the C++ runtime's
// demangler; a stub that throws only CError never needs it, and it alone
// would more than double the program's size.
namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    abort();
}
} // namespace __gnu_cxx

void HardenProcess()
{
    RestrictDllSearch();
}
