#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Installs what the project needs, builds every preset and runs every test:
# the unit and end-to-end tests natively, under the sanitizers and under
# Wine, the release install (CMake package, Debian package), then a short
# run of each fuzz target, the demonstration (scripts/demo.sh) and every
# command of the documents in a clean clone of the last commit.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

# The Windows stub first: the native end-to-end tests run it under Wine,
# and the release install holds it.
for preset in win32 native asan release; do
  echo "== build $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  cmake --install "build/$preset" >/dev/null
done

status=0
for preset in native asan win32 release; do
  echo "== test $preset"
  ctest --preset "$preset" -j"$jobs" || status=1
done

# A short run of each fuzz target over its seeds and regression inputs.
echo "== build fuzz"
if cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j"$jobs"; then
  echo "== fuzz smoke"
  fuzz/run.sh --smoke || status=1
else
  status=1
fi

# The README's main job, as a newcomer runs it: it must keep working.
echo "== demo"
demo_log=$(mktemp)
# Both setup programs report to their end, and both temporary directories
# are empty afterwards.
if bash scripts/demo.sh >"$demo_log" 2>&1 && [ "$(grep -c 'after the run: empty$' "$demo_log")" = 2 ] &&
  [ "$(grep -cE $'^ *end\r?$' "$demo_log")" = 2 ]; then
  echo "demo: both first volumes ran and left their temporary directories empty"
else
  tail -n 40 "$demo_log"
  echo "demo: FAILED"
  status=1
fi
rm -f "$demo_log"

# README.md, docs/ and CONTRIBUTING.md as a newcomer follows them: every
# command as written, in a clean clone of the last commit (what is not
# committed is not in it).
echo "== commands of the documents"
bash tests/docs/run-commands.sh || status=1
exit $status
