#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# check-completion.sh FILE: the bash completion of mkpackage in FILE, driven
# as bash drives it (COMP_WORDS, COMP_CWORD, COMP_LINE, COMP_POINT), with
# the bash-completion library it is written for.
set -uo pipefail
completion=$1
library=/usr/share/bash-completion/bash_completion
[ -f "$library" ] || { echo "FAIL: no $library (install bash-completion)" >&2; exit 1; }
# shellcheck disable=SC1090
source "$library"
# shellcheck disable=SC1090
source "$completion"
complete -p mkpackage | grep -q -- '-F _mkpackage' || { echo "FAIL: $completion registers no _mkpackage" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sfx-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir payload
touch app.ico other.ico notes.txt elevated.xml

failures=0
# expect "WANTED" WORD...: completing the last WORD of the command line
# "mkpackage WORD..." offers exactly WANTED (sorted, one space between).
expect() {
  local wanted=$1; shift
  COMP_WORDS=(mkpackage "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _mkpackage mkpackage "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd ' ')
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: 'mkpackage $*' completes to '$got', not '$wanted'" >&2
    failures=$((failures + 1))
  fi
}

expect "--volume-size" --vol
expect "--verbose --verify --verify-dir --version --version-info" --ver
expect "native windows" --target ""
expect "windows" --target w
expect "app.ico other.ico payload" --icon ""
expect "elevated.xml payload" --manifest ""
expect "app.ico elevated.xml notes.txt other.ico payload" -o ""
# --output=... : bash splits the word at '='.
expect "app.ico" --output = ap
# A value of the user's own: nothing offered.
expect "" --setup ""
expect "" --volume-size 6
# --progress[=TITLE]: the title only after '=', the user's own; the next
# word is no value of it but the operand.
expect "--prefix --progress" --pr
expect "" --progress = Ex
expect "payload" --progress pay
# The operand: a file or folder.
expect "payload" -o out pay

[ $failures -eq 0 ] || exit 1
echo "completion: OK"
