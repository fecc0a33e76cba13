#!/usr/bin/env bash
# The main job: installs what is missing, builds the release configuration and runs the
# main program with the arguments given. The main program is `speclight measure` once the
# tool exists, until then the illuminant example.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
jobs=${SPECLIGHT_JOBS:-$(nproc)}

scripts/install-deps.sh
# Build output goes to standard error, so standard output holds only the program's.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSPECLIGHT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" >&2

if [ -x "$build/tools/speclight/speclight" ]; then
  exec "$build/tools/speclight/speclight" measure "$@"
elif [ -x "$build/examples/illuminant_colors" ]; then
  exec "$build/examples/illuminant_colors" "$@"
fi
echo "run.sh: no main program was built ($build/tools/speclight/speclight," \
     "$build/examples/illuminant_colors)" >&2
exit 1
