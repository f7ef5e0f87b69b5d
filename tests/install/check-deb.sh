#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# check-deb.sh BUILD SOURCE: makes the Debian package of the build tree
# BUILD with cpack, twice, and checks that both runs give the same bytes;
# checks it with lintian (no error, no warning) and its dependencies;
# installs it with dpkg into a throw-away root, reads its manual pages and
# drives its completion there, makes and runs a package with nothing but
# what it installed, and removes it again.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/sfx-deb.XXXXXX")
installed=
cleanup() {
  # A failed check must not leave the package installed on the machine.
  [ -z "$installed" ] || apt-get remove -y -qq sfxstub >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Without SOURCE_DATE_EPOCH: the files' times are the last commit's.
for run in 1 2; do
  (cd "$work" && env -u SOURCE_DATE_EPOCH cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out$run" >/dev/null) \
    || fail "cpack failed"
  [ $run = 2 ] || sleep 1
done
deb=$(ls "$work"/out1/sfxstub_*.deb)
cmp "$deb" "$work"/out2/sfxstub_*.deb || fail "two cpack runs on one build gave different packages"

# lintian: no error and no warning; what it says beside is shown.
lintian --display-info --display-experimental --pedantic "$deb" > "$work/lintian.txt" 2>/dev/null || true
sed 's/^/lintian: /' "$work/lintian.txt"
if grep -Eq '^[EW]: ' "$work/lintian.txt"; then
  fail "lintian reports errors or warnings"
fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=" $(sed -E 's/ *\([^)]*\)//g; s/,/ /g' <<<"$depends") "
for library in zlib1g libc6 libstdc++6; do
  [[ $names == *" $library "* ]] || fail "no dependency on $library"
done
dpkg-deb -c "$deb" | grep -q '\./usr/share/sfxstub/sfxstub.exe$' || fail "no Windows stub in the package"

# A root of its own with an empty dpkg database; the libraries come from
# the machine, the package's files from the root alone.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg=(dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless --log=/dev/null)
"${dpkg[@]}" -i "$deb" >/dev/null
[ -x "$root/usr/bin/mkpackage" ] || fail "mkpackage not installed"
bash "$source/tests/docs/check-man.sh" "$root"/usr/share/man/man1/{mkpackage,sfxstub}.1.gz
bash "$source/tests/docs/check-completion.sh" "$root/usr/share/bash-completion/completions/mkpackage"
mkdir "$work/payload"
printf '#!/bin/sh\necho "deb setup ran"\n' > "$work/payload/setup"
chmod 755 "$work/payload/setup"
env -i PATH="$root/usr/bin:/usr/bin:/bin" mkpackage -v --setup setup -o "$work/install" "$work/payload" > "$work/made.txt"
grep -q "^stub: $root/usr/bin/../lib/sfxstub/sfxstub (" "$work/made.txt" \
  || fail "mkpackage did not take the stub in /usr/lib/sfxstub: $(cat "$work/made.txt")"
"$work/install" > "$work/run.txt" 2>&1 || true
grep -q "deb setup ran" "$work/run.txt" || fail "the package made with the installed tools did not run: $(cat "$work/run.txt")"
env -i PATH="$root/usr/bin:/usr/bin:/bin" mkpackage -q --target windows -o "$work/install.exe" "$work/payload"
"$root/usr/bin/mkpackage" --verify "$work/install.exe" >/dev/null || fail "the Windows package does not verify"

"${dpkg[@]}" -r sfxstub >/dev/null
left=$(find "$root" -mindepth 1 -not -path "$root/var/lib/dpkg*" -not -type d)
[ -z "$left" ] || fail "left after removal: $left"
# In CI (a machine of its own, as root) the package is also installed
# the way a user installs it, with apt-get and its dependencies resolved
# from the machine's own packages, and removed again.
if [ "${CI:-}" = true ] && [ "$(id -u)" = 0 ] && [ ! -e /usr/bin/mkpackage ]; then
  export DEBIAN_FRONTEND=noninteractive
  installed=yes
  apt-get install -y -qq "$deb" >/dev/null || fail "apt-get install of the package failed"
  /usr/bin/mkpackage --version | grep -q '^mkpackage ' || fail "the installed mkpackage does not run"
  [ -f /usr/share/sfxstub/sfxstub.exe ] || fail "apt-get installed no Windows stub"
  # man searches beside every folder on the PATH first: only the system's.
  [ "$(env -i PATH=/usr/bin:/bin man -w mkpackage)" = /usr/share/man/man1/mkpackage.1.gz ] \
    || fail "man does not find mkpackage(1)"
  apt-get remove -y -qq sfxstub >/dev/null || fail "apt-get remove of the package failed"
  [ ! -e /usr/bin/mkpackage ] && [ ! -e /usr/share/sfxstub ] && [ ! -e /usr/lib/sfxstub ] \
    || fail "files left after apt-get remove"
  installed=
  echo "Debian package: installed and removed with apt-get"
fi
echo "Debian package: OK"
