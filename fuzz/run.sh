#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Builds the fuzz targets (the fuzz preset, build/fuzz) and runs them.
#
#   fuzz/run.sh --smoke [TARGET...]    each target for a bounded number of
#                                      runs over the seeds and the
#                                      regression inputs (seconds)
#   fuzz/run.sh [SECONDS] [TARGET...]  each target for SECONDS (default
#                                      300), keeping what it finds in
#                                      build/fuzz/corpus/TARGET and crash
#                                      inputs in build/fuzz/artifacts/TARGET
#
# The targets are those that fuzz/CMakeLists.txt declares with
# sfx_add_fuzzer (the build writes their names to build/fuzz/fuzz/targets),
# all of them unless some are named. Seeds are written by fuzz_seeds into
# build/fuzz/seeds/TARGET; inputs that once broke the stub are kept in
# fuzz/regressions/TARGET; fuzz/TARGET.dict is a target's dictionary. Any
# crash, leak, sanitizer report, time-out or write outside the scratch
# folder fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0
seconds=300
case "${1:-}" in
  --smoke) smoke=1; shift ;;
  "" | *[!0-9]*) ;;
  *) seconds=$1; shift ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" >/dev/null

mapfile -t known < build/fuzz/fuzz/targets
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=("${known[@]}"); fi
for target in "${targets[@]}"; do
  if ! printf '%s\n' "${known[@]}" | grep -qx -- "$target"; then
    echo "usage: fuzz/run.sh [--smoke | SECONDS] [TARGET...]; the targets: ${known[*]}" >&2
    exit 2
  fi
done

bin=build/fuzz/fuzz
seeds=build/fuzz/seeds
rm -rf "$seeds"
"$bin/fuzz_seeds" "$seeds"

# Each input within 10 s; ASan's leak check at the end of every run.
common=(-timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1)

for target in "${targets[@]}"; do
  dict=()
  if [ -f "fuzz/$target.dict" ]; then dict=(-dict="fuzz/$target.dict"); fi
  inputs=()
  if [ -d "$seeds/$target" ]; then inputs+=("$seeds/$target"); fi
  if [ -d "fuzz/regressions/$target" ]; then inputs+=("fuzz/regressions/$target"); fi
  # libFuzzer adds what it finds to the first folder: a fresh one for a
  # smoke run, the kept corpus otherwise; the seeds stay as written.
  if [ $smoke -eq 1 ]; then
    echo "== fuzz_$target: 2000 runs over the seeds and regression inputs"
    work=$(mktemp -d build/fuzz/smoke.XXXXXX)
    mkdir "$work/corpus"
    status=0
    "$bin/fuzz_$target" "${common[@]}" ${dict[@]+"${dict[@]}"} -runs=2000 -seed=1 -artifact_prefix="$work/" \
      "$work/corpus" ${inputs[@]+"${inputs[@]}"} >"$work/log" 2>&1 || status=$?
    if [ $status -ne 0 ]; then
      cat "$work/log" >&2
      echo "fuzz_$target failed (exit $status): its log is above, the crash input in $work" >&2
      exit 1
    fi
    grep -E '^Done|stat::number_of_executed_units|stat::peak_rss_mb' "$work/log" || true
    rm -rf "$work"
  else
    echo "== fuzz_$target: $seconds s"
    corpus=build/fuzz/corpus/$target
    artifacts=build/fuzz/artifacts/$target
    mkdir -p "$corpus" "$artifacts"
    "$bin/fuzz_$target" "${common[@]}" ${dict[@]+"${dict[@]}"} -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
      "$corpus" ${inputs[@]+"${inputs[@]}"}
  fi
done
