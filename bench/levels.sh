#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# What mkpackage's levels give on the benchmark's payloads, beside zip -9
# and 7-Zip's deflate at -mx9: the archive's size and the packing time.
#
#   bench/levels.sh [CASE...]      (cases: big small many; default all)
#
# Builds mkpackage and the benchmark's programs in the Release tree of
# bench/run.sh (build/bench), makes the benchmark's archives there
# (build/bench-data, the same bytes on every run), unpacks each into a
# payload folder once, then packs that folder with mkpackage at levels 6
# (the default), 9 and 12, with zip -9 and with 7z -tzip -mx9, each once
# with the file system synced before it. Prints the archive sizes (the
# package's archive for mkpackage, without stub and tail), their ratio to
# level 6, the wall time and the cpu time (user + system; 7-Zip uses every
# processor) and the peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."

cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(big small many)

build=build/bench
data=$PWD/build/bench-data
cmake --preset native -B "$build" -DCMAKE_BUILD_TYPE=Release -DSFX_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target sfxstub bench_noop MakeBenchPackage mkpackage >/dev/null
mkpackage=$PWD/$build/tools/mkpackage
stub=$PWD/$build/app/sfxstub

work=$(mktemp -d "${TMPDIR:-/tmp}/sfx-levels.XXXXXX")
trap 'rm -rf "$work"' EXIT

# timed OUT COMMAND...: runs COMMAND; "wall cpu peak-KiB" into OUT.
timed() {
  local out=$1
  shift
  sync
  /usr/bin/time -q -f '%e %U %S %M' -o "$work/time" "$@"
  awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}' "$work/time" >"$out"
}

row() { printf '  %-22s %12s %8s %8s %8s %9s\n' "$@"; }

for name in "${cases[@]}"; do
  mkdir -p "$data/$name"
  "$build/bench/MakeBenchPackage" "$stub" "$build/bench/bench_noop" "$data/$name" "$name" >/dev/null
  payload=$data/$name/payload
  if [ ! -d "$payload" ] || [ "$data/$name/archive.zip" -nt "$payload" ]; then
    rm -rf "$payload"
    mkdir -p "$payload"
    unzip -q "$data/$name/archive.zip" -d "$payload"
  fi
  echo "== $name: $(cat "$data/$name/content")"
  row "" "archive B" "/ lvl 6" "wall s" "cpu s" "peak MiB"
  base=""
  report() { # report LABEL SIZE
    local size=$2 wall cpu kib
    read -r wall cpu kib <"$work/result"
    [ -n "$base" ] || base=$size
    row "$1" "$size" "$(awk -v a="$size" -v b="$base" 'BEGIN {printf "%.4f", a/b}')" "$wall" "$cpu" \
      "$(awk -v k="$kib" 'BEGIN {printf "%.1f", k/1024}')"
  }
  for level in 6 9 12; do
    rm -f "$work/package"
    timed "$work/result" "$mkpackage" --level "$level" --stub "$stub" -o "$work/package" "$payload" >"$work/summary"
    report "mkpackage --level $level" "$(sed -n 's/.*, archive \([0-9]*\) bytes,.*/\1/p' "$work/summary")"
  done
  rm -f "$work/zip.zip"
  timed "$work/result" sh -c 'cd "$1" && zip -q -r -9 -X "$2" .' sh "$payload" "$work/zip.zip"
  report "zip -9" "$(stat -c %s "$work/zip.zip")"
  rm -f "$work/7z.zip"
  timed "$work/result" sh -c 'cd "$1" && 7z a -tzip -mx9 -bso0 -bsp0 "$2" . >/dev/null' sh "$payload" "$work/7z.zip"
  report "7z -tzip -mx9" "$(stat -c %s "$work/7z.zip")"
done
