#!/usr/bin/env bash
# check-deb.sh BUILD SOURCE: makes the Debian package of the build tree
# BUILD with cpack, checks its dependencies, installs it with dpkg into a
# throw-away root, makes and runs a package with nothing but what it
# installed, and removes it again.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/sfx-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null) \
  || fail "cpack failed"
deb=$(ls "$work"/out/sfxstub_*.deb)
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
mkdir "$work/payload"
printf '#!/bin/sh\necho "deb setup ran"\n' > "$work/payload/setup"
chmod 755 "$work/payload/setup"
env -i PATH="$root/usr/bin:/usr/bin:/bin" mkpackage -q --setup setup -o "$work/install" "$work/payload"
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
  apt-get install -y -qq "$deb" >/dev/null || fail "apt-get install of the package failed"
  /usr/bin/mkpackage --version | grep -q '^mkpackage ' || fail "the installed mkpackage does not run"
  [ -f /usr/share/sfxstub/sfxstub.exe ] || fail "apt-get installed no Windows stub"
  apt-get remove -y -qq sfxstub >/dev/null || fail "apt-get remove of the package failed"
  [ ! -e /usr/bin/mkpackage ] && [ ! -e /usr/share/sfxstub ] || fail "files left after apt-get remove"
  echo "Debian package: installed and removed with apt-get"
fi
echo "Debian package: OK"
