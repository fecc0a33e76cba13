#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with warnings as errors,
# runs the whole test suite, then every extra stage in scripts/stages/ in name order
# (sanitizers, arm64 under qemu, …). Stops at the first failure; a stage that exits 77 is
# skipped and marked so in the timings.
#
# Works on a fresh Debian 12 as root. SPECLIGHT_JOBS sets the parallelism (default: the
# number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${SPECLIGHT_JOBS:-$(nproc)}
export SPECLIGHT_JOBS=$jobs SPECLIGHT_ROOT=$root

current="install dependencies"
timings=()
started=$SECONDS
finish_step() {
  timings+=("$(printf '%5ds  %s%s' $((SECONDS - started)) "$current" "${1:-}")")
  started=$SECONDS
}
report() {
  local status=$?
  if [ "$status" -ne 0 ]; then
    echo "== FAILED: $current (exit status $status)"
  fi
  if [ ${#timings[@]} -gt 0 ]; then
    echo "== timings"
    printf '%s\n' "${timings[@]}"
  fi
}
trap report EXIT

echo "== install dependencies"
scripts/install-deps.sh
scripts/install-test-locale.sh
finish_step

current="build (RelWithDebInfo, -Werror)"
echo "== $current"
cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPECLIGHT_WERROR=ON \
      -DSPECLIGHT_BUILD_BENCH=ON -DSPECLIGHT_BUILD_PYTHON=ON >/dev/null
cmake --build build/ci -j "$jobs"
finish_step

current="test suite"
echo "== $current"
ctest --test-dir build/ci -j "$jobs" --output-on-failure
finish_step

# A stage that exits with status 77 could not run here (e.g. its packages cannot be
# installed) and shows as SKIPPED in the timings; any other non-zero status fails.
for stage in scripts/stages/*.sh; do
  [ -e "$stage" ] || continue
  current="stage $(basename "$stage" .sh)"
  echo "== $current"
  status=0
  bash "$stage" || status=$?
  if [ "$status" -eq 77 ]; then
    finish_step "  SKIPPED"
    continue
  fi
  [ "$status" -eq 0 ] || exit "$status"
  finish_step
done
current="done"
echo "== all tests passed"
