#!/usr/bin/env bash
# The stub's speed and memory against the standard tools.
#
#   bench/run.sh [--rounds N] [--strict]
#
# Builds the stub and the benchmark's programs in a Release tree of their
# own (build/bench), writes the benchmark packages once (build/bench-data;
# the same bytes on every run), then times in alternating rounds, after one
# warm-up round, the same job done four ways:
#   stub         the first volume run with TMPDIR set to a fresh folder: it
#                joins the three volumes, checking their SHA-256 digests,
#                extracts, starts the no-op setup program and deletes what
#                it made
#   nodigests    the stub on the same package written without the volume
#                digests: what the digests cost
#   unzip        cat of the three archive pieces into one file, unzip -q into
#                a fresh folder, rm -rf of the folder and the joined file
#   bsdtar       the same with bsdtar -xf
# and prints the median wall time, peak resident memory and cpu time of each
# (/usr/bin/time) with the ratios of the stub to each; this for the big
# package (about 200 MB of 5,000 files and a few large ones) and for a
# package of 60,000 small files. A package of about 2 MB gives the stub's
# peak memory again, and the Windows stub's size is printed. Goals: the
# stub at most 1.0x the faster tool job on the big package and at most
# 1.0x cat + bsdtar on the many files; at most 1.05x the stub without
# digests on the big package; its peak memory under 8 MiB in every case
# and within 1 MiB between the big and the small package; the Windows stub
# at most 128 KiB. With --strict a missed goal fails the run.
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
for name in big small many; do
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
job_nodigests() { job_stub "$1/nodigests" "$2"; }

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
many=$data/many
jobs=(stub nodigests unzip bsdtar)

# compare CASE: a warm-up of each job on the package $data/CASE, then the
# rounds. The order turns from round to round, and runs backwards every
# other round, so that each job follows each other one equally often. Each
# job starts with the file system synced, untimed.
compare() {
  local name=$1 package=$data/$1
  echo "== $name package: warm-up, then $rounds alternating rounds"
  for job in "${jobs[@]}"; do sync; "job_$job" "$package" warmup; done
  for ((round = 0; round < rounds; ++round)); do
    for ((i = 0; i < ${#jobs[@]}; ++i)); do
      if ((round % 2)); then k=$(((round - i + 2 * ${#jobs[@]}) % ${#jobs[@]})); else k=$(((round + i) % ${#jobs[@]})); fi
      sync
      "job_${jobs[$k]}" "$package" "${name}_${jobs[$k]}"
    done
  done
}

compare big
compare many

echo "== small package: warm-up, then $rounds rounds of the stub"
job_stub "$small" warmup
for ((round = 0; round < rounds; ++round)); do job_stub "$small" small_stub; done

declare -A seconds kib cpu
for name in big many; do
  for job in "${jobs[@]}"; do
    seconds[${name}_$job]=$(median "$work/${name}_$job.results" 1)
    kib[${name}_$job]=$(median "$work/${name}_$job.results" 2)
    cpu[${name}_$job]=$(median "$work/${name}_$job.results" 3)
  done
done
small_kib=$(median "$work/small_stub.results" 2)
small_seconds=$(median "$work/small_stub.results" 1)

row() { printf '  %-24s %8s %10s %14s %8s\n' "$@"; }
# table CASE: the medians of the jobs on that package, and the ratios.
table() {
  local name=$1 package=$data/$1
  echo "$name package: $(cat "$package/content")"
  echo "             archive $(stat -c %s "$package/archive.zip") bytes in 3 volumes"
  row "median of $rounds rounds" "wall s" "peak MiB" "wall s range" "cpu s"
  row "stub" "${seconds[${name}_stub]}" "$(mib "${kib[${name}_stub]}")" "$(spread "$work/${name}_stub.results")" "${cpu[${name}_stub]}"
  row "stub without digests" "${seconds[${name}_nodigests]}" "$(mib "${kib[${name}_nodigests]}")" "$(spread "$work/${name}_nodigests.results")" "${cpu[${name}_nodigests]}"
  row "cat + unzip -q + rm" "${seconds[${name}_unzip]}" "$(mib "${kib[${name}_unzip]}")" "$(spread "$work/${name}_unzip.results")" "${cpu[${name}_unzip]}"
  row "cat + bsdtar -xf + rm" "${seconds[${name}_bsdtar]}" "$(mib "${kib[${name}_bsdtar]}")" "$(spread "$work/${name}_bsdtar.results")" "${cpu[${name}_bsdtar]}"
  echo "  stub / stub without digests: $(ratio "${seconds[${name}_stub]}" "${seconds[${name}_nodigests]}")x wall time, $(ratio "${cpu[${name}_stub]}" "${cpu[${name}_nodigests]}")x cpu time"
  echo "  stub / unzip:  $(ratio "${seconds[${name}_stub]}" "${seconds[${name}_unzip]}")x wall time, $(ratio "${cpu[${name}_stub]}" "${cpu[${name}_unzip]}")x cpu time"
  echo "  stub / bsdtar: $(ratio "${seconds[${name}_stub]}" "${seconds[${name}_bsdtar]}")x wall time, $(ratio "${cpu[${name}_stub]}" "${cpu[${name}_bsdtar]}")x cpu time"
}

echo
table big
table many
echo "small package: $(cat "$small/content")"
row "stub" "$small_seconds" "$(mib "$small_kib")" "$(spread "$work/small_stub.results")" "$(median "$work/small_stub.results" 3)"

# The Windows stub as last built or installed, whichever is newer; one
# older than the stub's sources is named as such.
win_stub=$(ls -t build/win32/app/sfxstub.exe build/install/win32/bin/sfxstub.exe 2>/dev/null | head -n 1 || true)
win_stale=""
if [ -n "$win_stub" ] && [ -n "$(find app package support fs platform -newer "$win_stub" -type f | head -n 1)" ]; then
  win_stale=", older than its sources: rebuild the win32 preset"
fi

echo
missed=0
goal() { # goal TEXT CONDITION
  if awk "BEGIN {exit !($2)}"; then echo "  met:    $1"; else echo "  MISSED: $1"; missed=$((missed + 1)); fi
}
echo "goals"
faster=${seconds[big_unzip]}
awk -v a="${seconds[big_bsdtar]}" -v b="$faster" 'BEGIN {exit !(a < b)}' && faster=${seconds[big_bsdtar]}
goal "stub at most 1.0x the faster tool job, big package ($(ratio "${seconds[big_stub]}" "$faster")x)" "${seconds[big_stub]} <= $faster"
goal "stub at most 1.0x cat + bsdtar, many files ($(ratio "${seconds[many_stub]}" "${seconds[many_bsdtar]}")x)" "${seconds[many_stub]} <= ${seconds[many_bsdtar]}"
goal "stub at most 1.05x the stub without digests, big package ($(ratio "${seconds[big_stub]}" "${seconds[big_nodigests]}")x)" "${seconds[big_stub]} <= 1.05 * ${seconds[big_nodigests]}"
goal "stub peak memory under 8 MiB, big package ($(mib "${kib[big_stub]}") MiB)" "${kib[big_stub]} < 8192"
goal "stub peak memory under 8 MiB, many files ($(mib "${kib[many_stub]}") MiB)" "${kib[many_stub]} < 8192"
goal "stub peak memory under 8 MiB, small package ($(mib "$small_kib") MiB)" "$small_kib < 8192"
difference=$(awk -v a="${kib[big_stub]}" -v b="$small_kib" 'BEGIN {d = a - b; if (d < 0) d = -d; print d}')
goal "stub peak memory within 1 MiB between the big and the small package ($(mib "$difference") MiB apart)" "$difference <= 1024"
if [ -n "$win_stub" ]; then
  size=$(stat -c %s "$win_stub")
  goal "Windows stub at most 128 KiB ($win_stub: $size bytes, $(awk -v s="$size" 'BEGIN {printf "%.1f", s/1024}') KiB$win_stale)" "$size <= 131072"
else
  echo "  MISSED: Windows stub size: not built (cmake --preset win32 && cmake --build --preset win32)"
  missed=$((missed + 1))
fi
if [ $strict -eq 1 ] && [ $missed -gt 0 ]; then exit 1; fi
exit 0
