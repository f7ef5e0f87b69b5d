#!/usr/bin/env bash
# Checks the Windows stub's form: a PE32 GUI program for Intel 80386 that
# imports nothing but KnownDLLs (KERNEL32, USER32, msvcrt). Prints its size.
set -euo pipefail
stub=$1 objdump=$2
headers=$("$objdump" -p "$stub")
fail() { echo "FAIL: $*" >&2; exit 1; }
grep -q 'file format pei-i386' <<<"$headers" || fail "not a PE32 file for Intel 80386"
grep -Eq '^Magic[[:space:]]+010b' <<<"$headers" || fail "not PE32 (optional header magic)"
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "not the Windows GUI subsystem"
imports=$(grep -E '^[[:space:]]*DLL Name:' <<<"$headers" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.dll USER32.dll msvcrt.dll " ] || fail "imports are: $imports"
echo "sfxstub.exe: PE32 GUI i386, imports $imports; $(stat -c %s "$stub") bytes"
