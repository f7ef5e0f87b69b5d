#!/usr/bin/env bash
# Installs what the project needs, builds every preset and runs every test:
# the unit and end-to-end tests natively, under the sanitizers and under
# Wine, the release install (CMake package, Debian package), then a short
# run of each fuzz target.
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
exit $status
