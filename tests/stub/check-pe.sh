#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Checks the Windows stub's form: a PE32 GUI program for Intel 80386,
# movable (ASLR, with its base relocations) and with no code run from data
# (NX), that imports nothing but KnownDLLs (KERNEL32, USER32, GDI32,
# ADVAPI32, SHELL32, msvcrt) and carries the application manifest (UTF-8
# code page, run as the invoker, so that installer detection never
# elevates it), with no time stamp in its header. Prints its size.
set -euo pipefail
stub=$1 objdump=$2
headers=$("$objdump" -p "$stub")
fail() { echo "FAIL: $*" >&2; exit 1; }
grep -q 'file format pei-i386' <<<"$headers" || fail "not a PE32 file for Intel 80386"
grep -Eq '^Magic[[:space:]]+010b' <<<"$headers" || fail "not PE32 (optional header magic)"
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "not the Windows GUI subsystem"
# Loaded at a random address (ASLR) and with no code run from data: the
# flags, and the base relocations that let the image move.
grep -Eq '^[[:space:]]+DYNAMIC_BASE$' <<<"$headers" || fail "no DYNAMIC_BASE (ASLR)"
grep -Eq '^[[:space:]]+NX_COMPAT$' <<<"$headers" || fail "no NX_COMPAT"
grep -Eq '^Entry 5 [0-9a-f]+ 0*[1-9a-f][0-9a-f]* Base Relocation Directory' <<<"$headers" ||
  fail "no base relocations: the image cannot be moved"
# No build time in the header: the same sources give the same bytes.
grep -Eq '^Time/Date[[:space:]]+Thu Jan  1 00:00:00 1970' <<<"$headers" || fail "the header carries a time stamp"
imports=$(grep -E '^[[:space:]]*DLL Name:' <<<"$headers" | awk '{print $3}' | sort | tr '\n' ' ')
for dll in $imports; do
  case "${dll^^}" in
    KERNEL32.DLL | USER32.DLL | GDI32.DLL | ADVAPI32.DLL | SHELL32.DLL | MSVCRT.DLL) ;;
    *) fail "imports $dll, which is no KnownDLL (imports: $imports)" ;;
  esac
done
# The manifest: resource type 24 (RT_MANIFEST), name 1, read by wrestool.
manifest=$(wrestool -x --raw -t 24 -n 1 "$stub") || fail "wrestool cannot read the manifest"
grep -q '<activeCodePage[^>]*>UTF-8</activeCodePage>' <<<"$manifest" || fail "manifest sets no UTF-8 code page"
grep -q '<requestedExecutionLevel level="asInvoker"' <<<"$manifest" || fail "manifest does not run as the invoker"
echo "sfxstub.exe: PE32 GUI i386, imports $imports; $(stat -c %s "$stub") bytes"
