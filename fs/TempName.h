// SPDX-License-Identifier: Zlib
// Fresh names in a private working folder inside the temporary directory.
//
// The first call creates the working folder: a new directory in the
// temporary directory, made exclusively by this process (owner-only on
// POSIX) and registered for removal at exit. Every name handed out lies
// inside it, so nothing of a run can meet another program's files.
#pragma once

#include <stddef.h>

#include "support/Str.h"

// A fresh full path in the working folder, ending in '.' when its first
// candidate was free; the empty text when no working folder could be made
// or the name (with the caller's "zip") does not fit a path buffer.
CStr MakeTempName();

// The temporary-name service: names s<process id in base 32>.<n>, where n
// is empty for the first candidate and then 1, 2, ... in base 32. Returns
// the next candidate after those already handed out for which nothing has
// the name directory + name + suffix (a symbolic link, dangling or not,
// takes its name too: it is never followed), or false once the 32,767
// candidates (n up to 32,766) are used up. The count starts again from the
// first candidate once the working folder is made, so the first name
// inside it ends with the dot. The working folder itself is made under the
// first such name that mkdir takes; a name taken meanwhile only moves it
// on to the next. name receives name only (no directory), in a buffer of
// size bytes.
bool NextTempName(const char* directory, const char* suffix, char* name, size_t size);
