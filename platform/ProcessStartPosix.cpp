#include "platform/ProcessStart.h"

// A POSIX program loads no library from the folder it was started from.
void HardenProcess() {}
