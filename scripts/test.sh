#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with warnings as errors,
# runs the whole test suite, then every extra stage in scripts/stages/ in name order
# (sanitizers, valgrind, arm64 under qemu, fuzzing, …). Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

scripts/install-deps.sh
scripts/install-test-locale.sh

echo "== build and test (RelWithDebInfo, -Werror)"
cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPECLIGHT_WERROR=ON \
      -DSPECLIGHT_BUILD_BENCH=ON >/dev/null
cmake --build build/ci -j "$jobs"
ctest --test-dir build/ci -j "$jobs" --output-on-failure

for stage in scripts/stages/*.sh; do
  [ -e "$stage" ] || continue
  echo "== stage $(basename "$stage" .sh)"
  SPECLIGHT_ROOT="$root" bash "$stage"
done
echo "== all tests passed"
