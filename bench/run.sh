#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# The stub's speed and memory against the standard tools, a limit
# extractor of our own and the file system's floor.
#
#   bench/run.sh [--rounds N] [--strict] [--syscalls]
#
# Builds the stub and the benchmark's programs in a Release tree of their
# own (build/bench), writes the benchmark packages once (build/bench-data;
# the same bytes on every run), then times in alternating rounds, after one
# warm-up round, the same job done six ways, each as whole processes under
# /usr/bin/time:
#   stub         the first volume run with TMPDIR set to a fresh folder: it
#                joins the three volumes, checking their SHA-256 digests,
#                extracts, starts the no-op setup program and deletes what
#                it made
#   nodigests    the stub on the same package written without the volume
#                digests: what the digests cost
#   unzip        cat of the three archive pieces into one file, unzip -q into
#                a fresh folder, rm -rf of the folder and the joined file
#   bsdtar       the same with bsdtar -xf
#   limit        the same with bench_limit_extractor (limit_extractor.c):
#                pread, raw inflate, CRC-32 and write for each entry, no
#                more; what any extractor of the joined archive needs
#   floor        cp -r of the extracted tree (made once, untimed, before
#                the rounds) into a fresh folder, then rm -rf of the copy:
#                writing and deleting the files alone, without reading an
#                archive (and without the joined archive's own writing)
# and prints the median wall time, peak resident memory and cpu time of each
# with the ratios of the stub to each. This for three payloads:
#   big          about 200 MB of 5,000 files and a few large ones
#   many         60,000 small files
#   tree         a real source tree: the regular files of the zlib source
#                package as scripts/setup.sh unpacks it (.cache/zlib), of
#                /usr/include/c++ (libstdc++), /usr/include/linux
#                (linux-libc-dev) and /usr/share/mingw-w64/include
#                (mingw-w64-common), all of them installed by
#                scripts/setup.sh; the same on every machine with the same
#                package versions (the archive is made again when a name,
#                size or time changes), its shape printed
# Then the many-entries case: 70,000 entries (the many package's files,
# with ZIP64 end records), the stub against cat + bsdtar in alternating
# rounds, and 200,000 entries, the stub alone, for its peak memory. A
# package of about 2 MB gives the stub's peak memory again, and the Windows
# stub's size is printed. The machine's load (the load average, and the
# cores busy on average during the run beside this run's one job) is
# printed at the start and the end: other work on the machine skews every
# figure.
#
# Goals: the stub at most 0.85x cat + bsdtar on the big payload and 0.80x
# on the 60,000 files, within 1.10x of the limit extractor on both; at
# most 1.0x cat + bsdtar on 70,000 entries; at most 1.05x the stub without
# digests on the big package; its peak memory under 8 MiB in every case,
# 200,000 entries included, and within 1 MiB between the big and the small
# package; the Windows stub at most 112 KiB. With --strict a missed goal
# fails the run.
#
# With --syscalls, the stub's job and the limit extractor's on the 60,000
# files run once more each under strace -c -f (untimed), and the system
# calls per extracted file are printed, the most frequent ones by name.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=7
strict=0
syscalls=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --strict) strict=1; shift ;;
    --syscalls) syscalls=1; shift ;;
    *) echo "usage: bench/run.sh [--rounds N] [--strict] [--syscalls]" >&2; exit 2 ;;
  esac
done

# The machine's load: the 1-minute load average, and the busy and total
# time of all cores so far (/proc/stat, in clock ticks).
cores=$(nproc)
loadavg() { cut -d ' ' -f 1 /proc/loadavg; }
cpu_ticks() { awk '/^cpu / {printf "%.0f %.0f\n", $2 + $3 + $4 + $7 + $8 + $9, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9}' /proc/stat; }
start_load=$(loadavg)
echo "== machine: $cores cores, load average $start_load"
read -r busy_start total_start < <(cpu_ticks)

build=build/bench
data=$PWD/build/bench-data
limit=$PWD/$build/bench/bench_limit_extractor
echo "== build ($build, Release)"
cmake --preset native -B "$build" -DCMAKE_BUILD_TYPE=Release -DSFX_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target sfxstub bench_noop MakeBenchPackage bench_limit_extractor >/dev/null

tree_folders=("zlib=.cache/zlib" "c++=/usr/include/c++" "linux=/usr/include/linux" "mingw-w64=/usr/share/mingw-w64/include")
for folder in "${tree_folders[@]}"; do
  [ -d "${folder#*=}" ] || { echo "bench: ${folder#*=} missing: run scripts/setup.sh" >&2; exit 1; }
done

echo "== packages ($data)"
for name in big small many tree entries70k entries200k; do
  mkdir -p "$data/$name"
  if [ $name = tree ]; then set -- "${tree_folders[@]}"; else set --; fi
  "$build/bench/MakeBenchPackage" "$build/app/sfxstub" "$build/bench/bench_noop" "$data/$name" "$name" "$@"
done

work=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Runs one timed job; appends "wall-seconds peak-kilobytes cpu-seconds"
# (user + system, children included) to the file $1.results. Returns the
# job's exit status.
timed() {
  local label=$1 status=0
  shift
  /usr/bin/time -q -f '%e %M %U %S' -o "$work/time" "$@" || status=$?
  tail -n 1 "$work/time" | awk '{printf "%s %s %.2f\n", $1, $2, $3 + $4}' >>"$work/$label.results"
  return $status
}

# The stub's job: its first volume with a fresh temporary directory. The
# stub's exit status is not the setup program's; any error line, or
# anything left in the temporary directory, stops the run.
job_stub() {
  local package=$1 label=$2 tmp="$work/tmp"
  mkdir "$tmp"
  timed "$label" env TMPDIR="$tmp" "$package/setup" 2>"$work/stderr" || true
  if [ -s "$work/stderr" ] || [ -n "$(ls -A "$tmp")" ]; then
    echo "bench: the stub did not run cleanly on $package:" >&2
    cat "$work/stderr" >&2
    ls -AR "$tmp" | head >&2
    exit 1
  fi
  rmdir "$tmp"
}

job_nodigests() { job_stub "$1/nodigests" "$2"; }

# A tool's job in a fresh scratch folder: sh -c SCRIPT with the scratch
# folder as $0 and the archive pieces as the arguments. A failure stops
# the run.
tool_job() {
  local package=$1 label=$2 script=$3 scratch="$work/scratch"
  mkdir "$scratch"
  # shellcheck disable=SC2046
  if ! timed "$label" sh -c "$script" "$scratch" $(cat "$package/volumes") 2>"$work/stderr"; then
    echo "bench: the job $label failed on $package:" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  rmdir "$scratch"
}

# The standard tools' job: join, extract into a fresh folder, delete.
job_unzip() { tool_job "$1" "$2" 'cd "$0" && cat "$@" >joined.zip && unzip -q joined.zip -d out && rm -rf out joined.zip'; }
job_bsdtar() {
  tool_job "$1" "$2" 'cd "$0" && cat "$@" >joined.zip && mkdir out && bsdtar -xf joined.zip -C out && rm -rf out joined.zip'
}
job_limit() { tool_job "$1" "$2" 'cd "$0" && cat "$@" >joined.zip && "'"$limit"'" joined.zip out && rm -rf out joined.zip'; }
# The floor: the extracted tree of the package being compared ($floor_tree).
job_floor() { tool_job "$1" "$2" 'cp -r "'"$floor_tree"'" "$0/out" && rm -rf "$0/out"'; }

# median FILE COLUMN: the median of one column of a results file.
median() {
  awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{v[NR]=$1} END {
    if (NR % 2) print v[(NR+1)/2]; else printf "%.3f\n", (v[NR/2]+v[NR/2+1])/2 }'
}

# spread FILE: the lowest and highest wall time of a results file.
spread() { sort -g "$1" | awk 'NR == 1 {low = $1} {high = $1} END {printf "%s-%s", low, high}'; }

mib() { awk -v k="$1" 'BEGIN {printf "%.2f", k/1024}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a/b}'; }

all_jobs=(stub nodigests unzip bsdtar limit floor)
declare -A job_names=(
  [stub]="stub"
  [nodigests]="stub without digests"
  [unzip]="cat + unzip -q + rm"
  [bsdtar]="cat + bsdtar -xf + rm"
  [limit]="cat + limit extractor + rm"
  [floor]="cp -r + rm -rf (floor)"
)
declare -A case_jobs seconds kib cpu

# compare CASE JOB...: a warm-up of each job on the package $data/CASE,
# then the rounds. The order turns from round to round, and runs
# backwards every other round, so that each job follows each other one
# equally often. Each job starts with the file system synced, untimed.
# The floor's tree is extracted first, untimed, and deleted after.
compare() {
  local name=$1 package=$data/$1
  shift
  local jobs=("$@") count=$#
  case_jobs[$name]="$*"
  floor_tree="$work/$name.tree"
  if [[ " $* " == *" floor "* ]]; then "$limit" "$package/archive.zip" "$floor_tree"; fi
  echo "== $name package: warm-up, then $rounds alternating rounds of ${jobs[*]}"
  for job in "${jobs[@]}"; do sync; "job_$job" "$package" warmup; done
  for ((round = 0; round < rounds; ++round)); do
    for ((i = 0; i < count; ++i)); do
      if ((round % 2)); then k=$(((round - i + 2 * count) % count)); else k=$(((round + i) % count)); fi
      sync
      "job_${jobs[$k]}" "$package" "${name}_${jobs[$k]}"
    done
  done
  rm -rf "$floor_tree"
  for job in "${jobs[@]}"; do
    seconds[${name}_$job]=$(median "$work/${name}_$job.results" 1)
    kib[${name}_$job]=$(median "$work/${name}_$job.results" 2)
    cpu[${name}_$job]=$(median "$work/${name}_$job.results" 3)
  done
}

compare big "${all_jobs[@]}"
compare many "${all_jobs[@]}"
compare tree "${all_jobs[@]}"
compare entries70k stub bsdtar
compare entries200k stub
compare small stub

read -r busy_end total_end < <(cpu_ticks)
end_load=$(loadavg)

row() { printf '  %-28s %8s %10s %14s %8s\n' "$@"; }
# table CASE: the medians of the jobs on that package, and the ratios.
table() {
  local name=$1 package=$data/$1 job
  echo "$name package: $(cat "$package/content")"
  echo "             archive $(stat -c %s "$package/archive.zip") bytes in 3 volumes"
  row "median of $rounds rounds" "wall s" "peak MiB" "wall s range" "cpu s"
  for job in ${case_jobs[$name]}; do
    row "${job_names[$job]}" "${seconds[${name}_$job]}" "$(mib "${kib[${name}_$job]}")" \
      "$(spread "$work/${name}_$job.results")" "${cpu[${name}_$job]}"
  done
  for job in ${case_jobs[$name]}; do
    [ "$job" = stub ] && continue
    printf '  stub / %-28s %sx wall time, %sx cpu time\n' "${job_names[$job]}:" \
      "$(ratio "${seconds[${name}_stub]}" "${seconds[${name}_$job]}")" "$(ratio "${cpu[${name}_stub]}" "${cpu[${name}_$job]}")"
  done
}

echo
for name in big many tree entries70k entries200k small; do table $name; done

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
# at_most TEXT A B LIMIT: the goal A / B <= LIMIT.
at_most() {
  goal "$1 ($(ratio "$2" "$3")x, at most ${4}x)" "$2 <= $4 * $3"
}
echo "goals"
at_most "stub / cat + bsdtar, big package" "${seconds[big_stub]}" "${seconds[big_bsdtar]}" 0.85
at_most "stub / cat + bsdtar, 60,000 files" "${seconds[many_stub]}" "${seconds[many_bsdtar]}" 0.80
at_most "stub / limit extractor, big package" "${seconds[big_stub]}" "${seconds[big_limit]}" 1.10
at_most "stub / limit extractor, 60,000 files" "${seconds[many_stub]}" "${seconds[many_limit]}" 1.10
at_most "stub / cat + bsdtar, 70,000 entries" "${seconds[entries70k_stub]}" "${seconds[entries70k_bsdtar]}" 1.0
at_most "stub / stub without digests, big package" "${seconds[big_stub]}" "${seconds[big_nodigests]}" 1.05
for name in big many tree entries70k entries200k small; do
  goal "stub peak memory under 8 MiB, $name package ($(mib "${kib[${name}_stub]}") MiB)" "${kib[${name}_stub]} < 8192"
done
difference=$(awk -v a="${kib[big_stub]}" -v b="${kib[small_stub]}" 'BEGIN {d = a - b; if (d < 0) d = -d; print d}')
goal "stub peak memory within 1 MiB between the big and the small package ($(mib "$difference") MiB apart)" "$difference <= 1024"
if [ -n "$win_stub" ]; then
  size=$(stat -c %s "$win_stub")
  goal "Windows stub at most 112 KiB ($win_stub: $size bytes, $(awk -v s="$size" 'BEGIN {printf "%.1f", s/1024}') KiB$win_stale)" "$size <= 114688"
else
  echo "  MISSED: Windows stub size: not built (cmake --preset win32 && cmake --build --preset win32)"
  missed=$((missed + 1))
fi

echo
awk -v b="$((busy_end - busy_start))" -v t="$((total_end - total_start))" -v n="$cores" -v a="$start_load" -v e="$end_load" \
  'BEGIN {printf "machine: %d cores, load average %s at the start and %s at the end; %.2f cores busy on average during the run (this run keeps about one busy)\n", n, a, e, t ? n * b / t : 0}'

# syscalls LABEL FILES COMMAND...: COMMAND under strace -c -f; prints the
# calls per file, in all and for the twelve most frequent calls.
syscalls() {
  local label=$1 files=$2
  shift 2
  strace -c -f -o "$work/strace" "$@" >/dev/null 2>"$work/stderr" || true
  awk -v label="$label" -v files="$files" '
    /^-/ || /^%/ || NF < 4 {next}
    $NF == "total" {total = $4; next}
    {calls[$NF] = $4; errors[$NF] = (NF == 6 ? $5 : 0)}
    END {
      printf "  %s: %d calls for %d files, %.1f per file; most frequent:\n", label, total, files, total / files
      n = 0
      for (name in calls) order[++n] = name
      for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j)
        if (calls[order[j]] > calls[order[i]]) {t = order[i]; order[i] = order[j]; order[j] = t}
      for (i = 1; i <= n && i <= 12; ++i)
        printf "    %-18s %9d  %5.2f per file%s\n", order[i], calls[order[i]], calls[order[i]] / files,
          errors[order[i]] ? sprintf(" (%d failed)", errors[order[i]]) : ""
    }' "$work/strace"
}
if [ $syscalls -eq 1 ]; then
  echo
  echo "system calls on the many package (strace -c -f, whole jobs, untimed)"
  files=$(awk '{print $1}' "$data/many/content")
  mkdir "$work/tmp"
  syscalls "stub" "$files" env TMPDIR="$work/tmp" "$data/many/setup"
  if [ -n "$(ls -A "$work/tmp")" ]; then echo "bench: the stub left files under strace" >&2; exit 1; fi
  rmdir "$work/tmp"
  mkdir "$work/scratch"
  # shellcheck disable=SC2046
  syscalls "cat + limit extractor + rm" "$files" sh -c 'cd "$0" && cat "$@" >joined.zip && "'"$limit"'" joined.zip out && rm -rf out joined.zip' \
    "$work/scratch" $(cat "$data/many/volumes")
  rmdir "$work/scratch"
fi

if [ $strict -eq 1 ] && [ $missed -gt 0 ]; then exit 1; fi
exit 0
