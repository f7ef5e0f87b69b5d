// Starting the setup program.
#pragma once

// Starts the program at path with no arguments, in the current directory
// and with the stub's environment, and waits until it has ended. Throws a
// CError "Can not execute <path>" when it cannot be started.
void RunAndWait(const char* path);
