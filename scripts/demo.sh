#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Usage: [KEEP=1] scripts/demo.sh
#
# The main job, end to end: builds and installs both stubs and the packaging
# tool (the Windows stub from the win32 preset, the native tools as a
# packager installs them, from the release preset), packs the sample
# payload (examples/payload) with the sample setup program into a package
# of three volumes for each target, runs the first volume natively and the
# Windows one under Wine, and shows that nothing of the run remains in the
# temporary directory.
#
# Run as root on Debian 12 from a clone of the repository. Everything the
# demonstration makes goes to a fresh folder under /tmp, removed at the end;
# KEEP=1 keeps it, to look at the packages and run them again.
set -euo pipefail
if [ $# -gt 0 ]; then
  echo "usage: [KEEP=1] scripts/demo.sh   (KEEP=1 keeps the packages it makes, in a folder under /tmp)" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

say() { printf '\n== %s\n' "$*"; }

say "installing what the build needs"
bash scripts/setup.sh

# The release install takes the Windows stub from the win32 install: that
# one first.
for preset in win32 release; do
  say "building the $preset preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  cmake --install "build/$preset" >/dev/null
done

install_native=$root/build/install/release
install_win32=$root/build/install/win32
mkpackage=$install_native/bin/mkpackage
# What each run's exit code means.
exit_note="(it always ends with 1: the setup program's report and the temporary directory, empty afterwards, tell how the run went)"

# Wine gets the Windows program's paths on drive Z:, and cmd below cannot
# take a path with a space: the demonstration works in /tmp.
work=$(mktemp -d /tmp/sfx-demo.XXXXXX)
if [ "${KEEP:-0}" = 1 ]; then
  trap 'echo "(kept $work)"' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi

# pack TARGET STUB SETUP_PROGRAM SETUP_NAME FIRST_VOLUME_NAME
# Packs the payload and the setup program into exactly three volumes in
# $work/TARGET/package.
pack() {
  local target=$1 stub=$2 program=$3 name=$4 first=$5
  local stage=$work/$target/stage out=$work/$target/package/$first
  mkdir -p "$stage" "$(dirname "$out")"
  cp -R examples/payload/. "$stage/"
  cp "$program" "$stage/$name"
  chmod 755 "$stage/$name"

  # Every volume, the first included, is bounded by the volume size, and
  # the first also holds the stub. A package of F bytes in one file makes
  # three volumes of at most V bytes when F/3 <= V < F/2 and V is larger
  # than the stub with its header: take the middle of that range.
  local probe=$work/$target/probe/$first
  mkdir -p "$(dirname "$probe")"
  "$mkpackage" --quiet --stub "$stub" --setup "$name" -o "$probe" "$stage"
  local whole stub_size low high size
  whole=$(stat -c %s "$probe")
  stub_size=$(stat -c %s "$stub")
  low=$(( (whole + 2) / 3 ))
  [ $low -gt $((stub_size + 16 + ${#name} + 1 + 1)) ] || low=$((stub_size + 16 + ${#name} + 1 + 1))
  high=$(( (whole - 1) / 2 ))
  if [ $low -gt $high ]; then
    echo "demo: the $target archive is too small for three volumes (package $whole bytes, stub $stub_size)" >&2
    exit 1
  fi
  size=$(( (low + high) / 2 ))
  rm -rf "$work/$target/probe"

  say "packing examples/payload with $name for $target: --volume-size $size"
  "$mkpackage" --stub "$stub" --setup "$name" --volume-size "$size" -o "$out" "$stage"
  local count
  count=$(find "$(dirname "$out")" -maxdepth 1 -type f | wc -l)
  if [ "$count" -ne 3 ]; then
    echo "demo: expected three volumes, got $count" >&2
    exit 1
  fi
  ls -l "$(dirname "$out")"
}

# show_temp DIR WHEN: what the temporary directory holds.
show_temp() {
  local entries
  entries=$(find "$1" -mindepth 1 | sed "s|^$1/||")
  if [ -z "$entries" ]; then
    echo "temporary directory $1 $2: empty"
  else
    echo "temporary directory $1 $2:"
    echo "$entries" | sed 's/^/  /'
  fi
}

# --- native -----------------------------------------------------------------
# The sample setup program is built, not installed: the POSIX install
# holds no program in share.
pack native "$install_native/lib/sfxstub/sfxstub" "$root/build/release/examples/setup/setup" setup install

temp=$work/native/tmp
mkdir -p "$temp"
say "running the native first volume (the stub's temporary directory is $temp)"
show_temp "$temp" "before the run"
status=0
TMPDIR=$temp "$work/native/package/install" || status=$?
echo "the stub exited with $status $exit_note"
show_temp "$temp" "after the run"

# --- Windows, under Wine ----------------------------------------------------
pack windows "$install_win32/bin/sfxstub.exe" "$install_win32/share/sfxstub/examples/setup.exe" setup.exe install.exe

winpath() { printf 'Z:%s' "${1//\//\\}"; }
prefix=$root/build/win32/wineprefix
say "preparing the Wine prefix $prefix (the first time takes a while)"
tests/wine/wine-prefix "$prefix"

temp=$work/windows/tmp
report=$work/windows/report.txt
mkdir -p "$temp"
say "running install.exe under Wine (TMP and TEMP are $(winpath "$temp"))"
show_temp "$temp" "before the run"
# A console program started by the Windows stub has no console of its own:
# the setup program's report goes to a file, printed below. Wine takes TMP
# and TEMP from its prefix, so cmd sets them for the stub.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=" SFX_SETUP_REPORT="$(winpath "$report")" \
  wine cmd /c "set TMP=$(winpath "$temp")&& set TEMP=$(winpath "$temp")&& $(winpath "$work/windows/package/install.exe")" \
  >"$work/windows/wine.log" 2>&1 || status=$?
echo "the stub exited with $status $exit_note"
echo "the setup program's report:"
if [ -f "$report" ]; then sed 's/^/  /' "$report"; else echo "  (none: see $work/windows/wine.log)"; fi
show_temp "$temp" "after the run"
