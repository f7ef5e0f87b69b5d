#!/usr/bin/env bash
# Checks the Windows stub's form: a PE32 GUI program for Intel 80386 that
# imports nothing but KnownDLLs (KERNEL32, USER32, msvcrt) and carries the
# application manifest (UTF-8 code page, no elevation request), with no
# time stamp in its header. Prints its size.
set -euo pipefail
stub=$1 objdump=$2
headers=$("$objdump" -p "$stub")
fail() { echo "FAIL: $*" >&2; exit 1; }
grep -q 'file format pei-i386' <<<"$headers" || fail "not a PE32 file for Intel 80386"
grep -Eq '^Magic[[:space:]]+010b' <<<"$headers" || fail "not PE32 (optional header magic)"
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "not the Windows GUI subsystem"
# No build time in the header: the same sources give the same bytes.
grep -Eq '^Time/Date[[:space:]]+Thu Jan  1 00:00:00 1970' <<<"$headers" || fail "the header carries a time stamp"
imports=$(grep -E '^[[:space:]]*DLL Name:' <<<"$headers" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll USER32.dll msvcrt.dll " ] || fail "imports are: $imports"
# The manifest: resource type 24 (RT_MANIFEST), name 1, read by wrestool.
manifest=$(wrestool -x --raw -t 24 -n 1 "$stub") || fail "wrestool cannot read the manifest"
grep -q '<activeCodePage[^>]*>UTF-8</activeCodePage>' <<<"$manifest" || fail "manifest sets no UTF-8 code page"
if grep -q requestedExecutionLevel <<<"$manifest"; then fail "manifest requests an execution level"; fi
echo "sfxstub.exe: PE32 GUI i386, imports $imports; $(stat -c %s "$stub") bytes"
