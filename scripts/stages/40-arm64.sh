#!/usr/bin/env bash
# The whole suite cross-built for arm64 and run under qemu-user (scripts/arm64-test.sh).
# When the cross packages cannot be installed the stage exits 77, which scripts/test.sh
# shows as SKIPPED; under CI=true that is a failure, as CI must run the arm64 suite.
set -euo pipefail
cd "${SPECLIGHT_ROOT:-$(dirname "$0")/../..}"
status=0
bash scripts/arm64-test.sh || status=$?
if [ "$status" -eq 77 ]; then
  if [ "${CI:-}" = "true" ]; then
    echo "== stage 40-arm64 FAILED: CI=true but the arm64 cross packages could not be installed" >&2
    exit 1
  fi
  echo "== stage 40-arm64 SKIPPED: the arm64 cross packages could not be installed"
  exit 77
fi
exit "$status"
