#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# check-man.sh PAGE...: each manual page is read by man without a warning,
# as lintian reads it, and has the sections of a page of section 1.
set -uo pipefail
status=0
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: man warns about $page:" >&2
    echo "$warnings" >&2
    status=1
  fi
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || { echo "FAIL: $page has no section $section" >&2; status=1; }
  done
done
[ $status -eq 0 ] && echo "manual pages: OK ($*)"
exit $status
