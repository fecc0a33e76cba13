#!/usr/bin/env bash
# The whole suite cross-built for arm64 and run under qemu-user (scripts/arm64-test.sh).
# Skipped, with the reason, only when the cross packages cannot be installed.
set -euo pipefail
cd "${SPECLIGHT_ROOT:-$(dirname "$0")/../..}"
status=0
bash scripts/arm64-test.sh || status=$?
if [ "$status" -eq 77 ]; then
  echo "== stage 40-arm64 SKIPPED: the arm64 cross packages could not be installed"
  exit 0
fi
exit "$status"
