// SPDX-License-Identifier: Zlib
// The mark that makes a program known as a stub: a fixed text in its data
// that the packaging tool looks for in the stub it is given and in the
// first volume of a package it verifies. The text ends with the target
// the stub runs on, one of the two names below (the stub's own is the
// platform's PLATFORM_NAME). Kept in pieces here, so that a program that
// only searches for it does not carry it whole.
#pragma once

#define STUB_MARK_HEAD "SFXSTUB-MARK:"
#define STUB_MARK_BODY "self-extracting setup launcher;target="
#define STUB_MARK_POSIX "posix"
#define STUB_MARK_WINDOWS "windows"
