// SPDX-License-Identifier: Zlib
// Room on the volume of the temporary directory.
#pragma once

#include <stdint.h>

// Throws the CError "Not enough disk space in <folder>: <N> MB needed, <M>
// MB free." when the volume that holds folder has fewer than needed bytes
// free for this user. A volume whose free space cannot be had is taken to
// have room: the writes will tell.
void CheckFreeSpace(const char* folder, uint64_t needed);

// Throws that error for needed bytes, with the free space as it is now:
// for a write that a full volume refused.
[[noreturn]] void RaiseNoSpace(const char* folder, uint64_t needed);

// The folder to name in that message for the run's working folder (a
// trailing separator allowed): the temporary directory that holds it.
const char* SpaceFolderOf(const char* workingFolder, char* buffer, uint32_t size);
