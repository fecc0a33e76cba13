#!/usr/bin/env bash
# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, leaks fatal.
set -euo pipefail
cd "${SPECLIGHT_ROOT:-$(dirname "$0")/../..}"
jobs=${SPECLIGHT_JOBS:-$(nproc)}
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DSPECLIGHT_WERROR=ON \
      -DSPECLIGHT_SANITIZE=address,undefined >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure
