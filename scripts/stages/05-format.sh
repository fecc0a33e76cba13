#!/usr/bin/env bash
# Every C and C++ source follows .clang-format (the generated tables excepted: they are
# laid out by tools/gen_tables.py and marked "clang-format off").
set -euo pipefail
cd "${SPECLIGHT_ROOT:-$(dirname "$0")/../..}"
scripts/install-deps.sh clang-format
git ls-files -z '*.c' '*.cpp' '*.h' '*.hpp' | grep -zv '^src/colorimetry/tables/' |
  xargs -0 clang-format --dry-run --Werror
echo "format: every source follows .clang-format"
