#!/usr/bin/env bash
# The stub's speed and memory against the standard tools.
#
#   bench/run.sh [--rounds N] [--strict]
#
# Builds the stub and the benchmark's programs in a Release tree of their
# own (build/bench), writes the benchmark packages once (build/bench-data;
# the same bytes on every run), then times in alternating rounds, after one
# warm-up round, the same job done three ways:
#   stub         the first volume run with TMPDIR set to a fresh folder: it
#                joins the three volumes, extracts, starts the no-op setup
#                program and deletes what it made
#   unzip        cat of the three archive pieces into one file, unzip -q into
#                a fresh folder, rm -rf of the folder and the joined file
#   bsdtar       the same with bsdtar -xf
# and prints the median wall time, peak resident memory and cpu time of each
# (/usr/bin/time) with the ratios of the stub to each. A package of about
# 2 MB gives the stub's peak memory again, and the Windows stub's size is
# printed. Goals: the stub at most 1.0x the faster tool job; its peak
# memory under 8 MiB in both cases and within 1 MiB between them; the
# Windows stub at most 120 KiB. With --strict a missed goal fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=7
strict=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --strict) strict=1; shift ;;
    *) echo "usage: bench/run.sh [--rounds N] [--strict]" >&2; exit 2 ;;
  esac
done

build=build/bench
data=$PWD/build/bench-data
echo "== build ($build, Release)"
cmake --preset native -B "$build" -DCMAKE_BUILD_TYPE=Release -DSFX_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target sfxstub bench_noop MakeBenchPackage >/dev/null

echo "== packages ($data)"
for name in big small; do
  mkdir -p "$data/$name"
  "$build/bench/MakeBenchPackage" "$build/app/sfxstub" "$build/bench/bench_noop" "$data/$name" "$name"
done

work=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs one timed job; appends "wall-seconds peak-kilobytes cpu-seconds"
# (user + system, children included) to the file $1.results.
timed() {
  local label=$1
  shift
  /usr/bin/time -q -f '%e %M %U %S' -o "$work/time" "$@" || true
  tail -n 1 "$work/time" | awk '{printf "%s %s %.2f\n", $1, $2, $3 + $4}' >>"$work/$label.results"
}

# The stub's job: its first volume with a fresh temporary directory. Any
# error line, or anything left in the temporary directory, stops the run.
job_stub() {
  local package=$1 label=$2 tmp="$work/tmp"
  mkdir "$tmp"
  timed "$label" env TMPDIR="$tmp" "$package/setup" 2>"$work/stderr"
  if [ -s "$work/stderr" ] || [ -n "$(ls -A "$tmp")" ]; then
    echo "bench: the stub did not run cleanly:" >&2
    cat "$work/stderr" >&2
    ls -AR "$tmp" | head >&2
    exit 1
  fi
  rmdir "$tmp"
}

# The standard tools' job: join, extract into a fresh folder, delete.
job_unzip() {
  local package=$1 label=$2 scratch="$work/scratch"
  mkdir "$scratch"
  # shellcheck disable=SC2046
  timed "$label" sh -c 'cd "$0" && cat "$@" >joined.zip && unzip -q joined.zip -d out && rm -rf out joined.zip' \
    "$scratch" $(cat "$package/volumes")
  rmdir "$scratch"
}

job_bsdtar() {
  local package=$1 label=$2 scratch="$work/scratch"
  mkdir "$scratch"
  # shellcheck disable=SC2046
  timed "$label" sh -c 'cd "$0" && cat "$@" >joined.zip && mkdir out && bsdtar -xf joined.zip -C out && rm -rf out joined.zip' \
    "$scratch" $(cat "$package/volumes")
  rmdir "$scratch"
}

# median FILE COLUMN: the median of one column of a results file.
median() {
  awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{v[NR]=$1} END {
    if (NR % 2) print v[(NR+1)/2]; else printf "%.3f\n", (v[NR/2]+v[NR/2+1])/2 }'
}

# spread FILE: the lowest and highest wall time of a results file.
spread() { sort -g "$1" | awk 'NR == 1 {low = $1} {high = $1} END {printf "%s-%s", low, high}'; }

mib() { awk -v k="$1" 'BEGIN {printf "%.2f", k/1024}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a/b}'; }

big=$data/big
small=$data/small
jobs=(stub unzip bsdtar)

echo "== big package: warm-up, then $rounds alternating rounds"
for job in "${jobs[@]}"; do sync; "job_$job" "$big" warmup; done
# The order turns from round to round, and runs backwards every other
# round, so that each job follows each other one equally often. Each job
# starts with the file system synced, untimed.
for ((round = 0; round < rounds; ++round)); do
  for ((i = 0; i < ${#jobs[@]}; ++i)); do
    if ((round % 2)); then k=$(((round - i + 2 * ${#jobs[@]}) % ${#jobs[@]})); else k=$(((round + i) % ${#jobs[@]})); fi
    sync
    "job_${jobs[$k]}" "$big" "big_${jobs[$k]}"
  done
done

echo "== small package: warm-up, then $rounds rounds of the stub"
job_stub "$small" warmup
for ((round = 0; round < rounds; ++round)); do job_stub "$small" small_stub; done

declare -A seconds kib cpu
for job in "${jobs[@]}"; do
  seconds[$job]=$(median "$work/big_$job.results" 1)
  kib[$job]=$(median "$work/big_$job.results" 2)
  cpu[$job]=$(median "$work/big_$job.results" 3)
done
small_kib=$(median "$work/small_stub.results" 2)
small_seconds=$(median "$work/small_stub.results" 1)

echo
echo "big package: $(cat "$big/content")"
echo "             archive $(stat -c %s "$big/archive.zip") bytes in 3 volumes"
row() { printf '  %-24s %8s %10s %14s %8s\n' "$@"; }
row "median of $rounds rounds" "wall s" "peak MiB" "wall s range" "cpu s"
row "stub" "${seconds[stub]}" "$(mib "${kib[stub]}")" "$(spread "$work/big_stub.results")" "${cpu[stub]}"
row "cat + unzip -q + rm" "${seconds[unzip]}" "$(mib "${kib[unzip]}")" "$(spread "$work/big_unzip.results")" "${cpu[unzip]}"
row "cat + bsdtar -xf + rm" "${seconds[bsdtar]}" "$(mib "${kib[bsdtar]}")" "$(spread "$work/big_bsdtar.results")" "${cpu[bsdtar]}"
echo "  stub / unzip:  $(ratio "${seconds[stub]}" "${seconds[unzip]}")x wall time, $(ratio "${cpu[stub]}" "${cpu[unzip]}")x cpu time"
echo "  stub / bsdtar: $(ratio "${seconds[stub]}" "${seconds[bsdtar]}")x wall time, $(ratio "${cpu[stub]}" "${cpu[bsdtar]}")x cpu time"
echo "small package: $(cat "$small/content")"
row "stub" "$small_seconds" "$(mib "$small_kib")" "$(spread "$work/small_stub.results")" "$(median "$work/small_stub.results" 3)"

win_stub=""
for candidate in build/install/win32/bin/sfxstub.exe build/win32/app/sfxstub.exe; do
  if [ -f "$candidate" ]; then win_stub=$candidate; break; fi
done

echo
missed=0
goal() { # goal TEXT CONDITION
  if awk "BEGIN {exit !($2)}"; then echo "  met:    $1"; else echo "  MISSED: $1"; missed=$((missed + 1)); fi
}
echo "goals"
faster=${seconds[unzip]}
awk -v a="${seconds[bsdtar]}" -v b="$faster" 'BEGIN {exit !(a < b)}' && faster=${seconds[bsdtar]}
goal "stub at most 1.0x the faster tool job ($(ratio "${seconds[stub]}" "$faster")x)" "${seconds[stub]} <= $faster"
goal "stub peak memory under 8 MiB, big package ($(mib "${kib[stub]}") MiB)" "${kib[stub]} < 8192"
goal "stub peak memory under 8 MiB, small package ($(mib "$small_kib") MiB)" "$small_kib < 8192"
difference=$(awk -v a="${kib[stub]}" -v b="$small_kib" 'BEGIN {d = a - b; if (d < 0) d = -d; print d}')
goal "stub peak memory within 1 MiB between the two packages ($(mib "$difference") MiB apart)" "$difference <= 1024"
if [ -n "$win_stub" ]; then
  size=$(stat -c %s "$win_stub")
  goal "Windows stub at most 120 KiB ($win_stub: $size bytes, $(awk -v s="$size" 'BEGIN {printf "%.1f", s/1024}') KiB)" "$size <= 122880"
else
  echo "  MISSED: Windows stub size: not built (cmake --preset win32 && cmake --build --preset win32)"
  missed=$((missed + 1))
fi
if [ $strict -eq 1 ] && [ $missed -gt 0 ]; then exit 1; fi
exit 0
