#!/usr/bin/env bash
# Each fuzz target for a short, fixed time (SPECLIGHT_FUZZ_SECONDS, default 60) after its
# committed crash reproducers; any crash, leak, sanitizer report or broken invariant fails.
set -euo pipefail
cd "${SPECLIGHT_ROOT:-$(dirname "$0")/../..}"
scripts/install-deps.sh clang libclang-rt-14-dev
seconds=${SPECLIGHT_FUZZ_SECONDS:-60}
for target in loader measurement check; do
  SPECLIGHT_JOBS=${SPECLIGHT_JOBS:-$(nproc)} scripts/fuzz.sh "$target" "$seconds"
done
