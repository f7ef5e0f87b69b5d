#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Usage: scripts/screenshots.sh [SHOT...]
#
# Remakes the pictures in docs/ of what a user of a Windows package sees,
# under Xvfb and Wine (in a Wine desktop window, which draws the window
# frames); each SHOT, all of them by default:
#   error-box        docs/error-box.png: the Windows stub's Error box, for
#                    a package whose second continuation volume is missing
#   file-properties  docs/file-properties.png: a package's icon and version
#                    texts as Windows reads them from the file, shown by
#                    scripts/screenshots/FileProperties.c
#   progress-window  docs/progress-window.png: the stub's progress window;
#                    until mkpackage has an option that asks for it, the
#                    same window shown by the window test's probe
#
# Needs the win32 and release installs (scripts/demo.sh builds both). The
# pictures depend on Wine's drawing, not on the time: the PNG files carry
# no date.
set -euo pipefail
cd "$(dirname "$0")/.."

mkpackage=$PWD/build/install/release/bin/mkpackage
setup_exe=$PWD/build/install/win32/share/sfxstub/examples/setup.exe
for file in "$mkpackage" "$setup_exe"; do
  [ -f "$file" ] || { echo "screenshots: no $file: run scripts/demo.sh first (it builds both installs)" >&2; exit 1; }
done
shots=("$@")
[ ${#shots[@]} -gt 0 ] || shots=(error-box file-properties progress-window)

work=$(mktemp -d /tmp/sfx-screenshots.XXXXXX)
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb=""
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb takes a free number and writes it to fd 8.
Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp 8>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")

echo "screenshots: a Wine prefix of its own (the first run of Wine takes a while)"
wineboot -i >/dev/null 2>&1
wineserver -w
# The packages go to drive D:, so that the pictures show short paths.
mkdir -p "$work/d"
ln -s "$work/d" "$WINEPREFIX/dosdevices/d:"

# The pixels of the screen, less the root window's and then the Wine
# desktop's plain background: the windows on the desktop.
capture() {
  import -window root "$work/screen.png"
  convert "$work/screen.png" -trim +repage -trim +repage "$1" 2>/dev/null
}

# shoot NAME PROGRAM [ARGUMENT...]: runs the Windows PROGRAM (a path on D:)
# in a Wine desktop and, once the picture stays the same, keeps it as
# docs/NAME.png; then ends the program.
shoot() {
  local name=$1; shift
  wine explorer /desktop=shots,800x600 "$@" >"$work/$name.log" 2>&1 &
  local wine=$! previous="" current="" size stable=0
  for _ in $(seq 120); do
    sleep 0.5
    capture "$work/$name.png"
    size=$(identify -format '%w %h' "$work/$name.png")
    # A window: smaller than the desktop, larger than a speck.
    if read -r width height <<<"$size" && [ "$width" -ge 100 ] && [ "$height" -ge 60 ] && [ "$size" != "800 600" ]; then
      current="$size $(convert "$work/$name.png" rgb:- | md5sum)"
      if [ "$current" = "$previous" ]; then stable=1; break; fi
      previous=$current
    fi
  done
  wineserver -k || true
  wait "$wine" || true
  [ $stable = 1 ] || { cat "$work/$name.log" >&2; echo "screenshots: $name: no window came up" >&2; exit 1; }
  convert "$work/$name.png" -strip -define png:exclude-chunks=date,time "docs/$name.png"
  echo "screenshots: docs/$name.png ($(identify -format '%wx%h' "docs/$name.png"))"
}

payload() {
  mkdir -p "$work/payload"
  cp -R examples/payload/. "$work/payload/"
  cp "$setup_exe" "$work/payload/setup.exe"
}

error_box() {
  payload
  "$mkpackage" -q --target windows --setup setup.exe --volume-size 160K -o "$work/d/install.exe" "$work/payload"
  [ -f "$work/d/install.z02" ] || { echo "screenshots: the package has no second volume" >&2; exit 1; }
  rm "$work/d/install.z02"
  shoot error-box 'D:\install.exe'
}

file_properties() {
  payload
  "$mkpackage" -q --target windows --setup setup.exe --icon app/sfxstub.ico --file-version 2.1.0.7 \
    --version-info FileDescription="Example setup" --version-info ProductName=Example \
    --version-info CompanyName="Example Ltd" --version-info LegalCopyright="(C) 2026 Example Ltd" \
    --version-info OriginalFilename=example-setup.exe -o "$work/d/example-setup.exe" "$work/payload"
  i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -mwindows -municode -o "$work/d/FileProperties.exe" \
    scripts/screenshots/FileProperties.c -lversion
  shoot file-properties 'D:\FileProperties.exe' 'D:\example-setup.exe'
}

# The progress window (the options block's flag 0). A large payload keeps
# the window up long enough to be photographed. Until mkpackage has an
# option that asks for it, the window test's probe (ProgressProbe.exe of
# the win32 build tree, tests/platform/ProgressProbe.cpp) shows the same
# window, drawn by the same code, as the stub would for install.exe.
progress_window() {
  if grep -q -- '--progress' <<<"$("$mkpackage" --help)"; then
    payload
    head -c $((64 << 20)) /dev/urandom > "$work/payload/data/large.bin"
    "$mkpackage" -q --target windows --progress --setup setup.exe -o "$work/d/install.exe" "$work/payload"
    shoot progress-window 'D:\install.exe'
    return
  fi
  local probe=build/win32/tests/platform/ProgressProbe.exe
  if [ ! -f "$probe" ]; then
    echo "screenshots: progress-window skipped: mkpackage has no --progress option yet, and there is no $probe" \
      "(cmake --build --preset win32) to show the window"
    return
  fi
  cp "$probe" "$work/d/ProgressProbe.exe"
  shoot progress-window 'D:\ProgressProbe.exe' show install.exe 'docs\manual\Getting started.pdf'
}

for shot in "${shots[@]}"; do
  case $shot in
    error-box) error_box ;;
    file-properties) file_properties ;;
    progress-window) progress_window ;;
    *) echo "usage: scripts/screenshots.sh [error-box | file-properties | progress-window]..." >&2; exit 2 ;;
  esac
done
