#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Checks mkpackage.exe's form: a PE32 console program for Intel 80386 that
# imports nothing but KnownDLLs, carries no debug information or symbol
# table, and has the manifest that makes UTF-8 its code page. Prints its
# size.
set -euo pipefail
tool=$1 objdump=$2
headers=$("$objdump" -p "$tool")
fail() { echo "FAIL: $*" >&2; exit 1; }
grep -q 'file format pei-i386' <<<"$headers" || fail "not a PE32 file for Intel 80386"
grep -Eq '^Subsystem[[:space:]]+00000003' <<<"$headers" || fail "not the Windows console subsystem"
known=" KERNEL32.dll USER32.dll GDI32.dll ADVAPI32.dll SHELL32.dll msvcrt.dll "
imports=$(grep -E '^[[:space:]]*DLL Name:' <<<"$headers" | awk '{print $3}' | sort | tr '\n' ' ')
for dll in $imports; do
  [[ $known == *" $dll "* ]] || fail "imports $dll, which is no KnownDLL (imports: $imports)"
done
sections=$("$objdump" -h "$tool")
if grep -Eq '\.debug_|\.stab' <<<"$sections"; then fail "carries debug information"; fi
grep -q 'symbols stripped' <<<"$headers" || fail "keeps its symbol table"
manifest=$(wrestool -x --raw -t 24 -n 1 "$tool") || fail "wrestool cannot read the manifest"
grep -q '<activeCodePage[^>]*>UTF-8</activeCodePage>' <<<"$manifest" || fail "manifest sets no UTF-8 code page"
echo "mkpackage.exe: PE32 console i386, imports $imports; $(stat -c %s "$tool") bytes"
