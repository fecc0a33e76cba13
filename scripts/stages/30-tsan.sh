#!/usr/bin/env bash
# The concurrency tests under ThreadSanitizer: measurements on separate records from several
# threads at once must not touch shared memory, and must agree with sequential runs; and
# `speclight measure --threads N` (its reader, workers and writer) must be free of races
# while it gives the same bytes for every N.
set -euo pipefail
cd "${SPECLIGHT_ROOT:-$(dirname "$0")/../..}"
build=build/tsan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSPECLIGHT_WERROR=ON \
      -DSPECLIGHT_BUILD_TOOLS=OFF -DSPECLIGHT_SANITIZE=thread >/dev/null
cmake --build "$build" --target test_hardening -j "${SPECLIGHT_JOBS:-$(nproc)}" >/dev/null
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  "$build/tests/test_hardening" --gtest_filter='ConcurrencyTest.*' --gtest_repeat=3 --gtest_brief=1

# The command line's threads: the tests run the TSan-built program as a child process,
# which exits with TSan's status 66 (and its report on standard error) on a race.
tools_build=build/tsan-tools
cmake -S . -B "$tools_build" -DCMAKE_BUILD_TYPE=Debug -DSPECLIGHT_WERROR=ON \
      -DSPECLIGHT_SANITIZE=thread >/dev/null
cmake --build "$tools_build" --target test_tools speclight_cli -j "${SPECLIGHT_JOBS:-$(nproc)}" >/dev/null
TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1 \
  "$tools_build/tests/test_tools" --gtest_filter='CliThreads.*' --gtest_brief=1
