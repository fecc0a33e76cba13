#!/usr/bin/env bash
# The concurrency test under ThreadSanitizer: measurements on separate records from several
# threads at once must not touch shared memory, and must agree with sequential runs.
set -euo pipefail
cd "${SPECLIGHT_ROOT:-$(dirname "$0")/../..}"
build=build/tsan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSPECLIGHT_WERROR=ON \
      -DSPECLIGHT_BUILD_TOOLS=OFF -DSPECLIGHT_SANITIZE=thread >/dev/null
cmake --build "$build" --target test_hardening -j "${SPECLIGHT_JOBS:-$(nproc)}" >/dev/null
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  "$build/tests/test_hardening" --gtest_filter='ConcurrencyTest.*' --gtest_repeat=3 --gtest_brief=1
