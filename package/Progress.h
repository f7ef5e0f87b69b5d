// SPDX-License-Identifier: Zlib
// The run's progress, for a package that asks for it (the progress option,
// and not unattended): the window or terminal line of
// platform/ProgressWindow.h over the join and then the extraction, each
// in bytes done of its bytes to do, the join on the bar's first half and
// the extraction on its second. For any other package every call returns
// at once, having shown nothing.
//
// The copy and inflate loops call AdvanceProgress for every block. When
// the user has cancelled, the call that sees it closes the window and
// throws the cancel: a CError without a message, which ends the run like
// any failure (everything removed, exit code 1) but shows nothing.
#pragma once

#include <stdint.h>

#include "support/Error.h"

// Starts the clock of the window; title: the package's own (UTF-8), or,
// when empty, the file name of the first volume at firstVolume.
void StartProgress(const char* title, const char* firstVolume);

// The bytes to do of the next stage: the archive to join, then the
// entries to write.
void AddProgressTotal(uint64_t bytes);

// The entry being extracted (UTF-8, relative to the working folder).
void SetProgressEntry(const char* name);

// bytes more done; throws the cancel.
void AdvanceProgress(uint64_t bytes);

// Takes the window away: before the setup program starts, and before a box.
void CloseProgress();

// Where the progress shows and can ask: "<volume> is missing. Put it
// beside <firstVolume> and choose Retry." True for Retry; throws the
// cancel for Cancel; false where nobody could be asked.
bool AskForMissingVolume(const char* volume, const char* firstVolume);

// The error thrown for the user's cancel, and whether error is it.
[[noreturn]] void RaiseCancel();
bool IsCancel(const CError& error);
