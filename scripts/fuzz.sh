#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan + UBSan, libFuzzer) and runs one of them.
#
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options…]
#
# TARGET is loader, measurement or check. The committed seeds (fuzz/corpus/TARGET/), the
# test fixtures and the example calibration (for the file targets) are copied into a work
# corpus under build/fuzz-work/TARGET/, which grows across runs while the committed seeds
# stay small. The committed crash reproducers (fuzz/regressions/TARGET/) run first; a
# crash, leak, sanitizer report or broken invariant ends the script with a failure and
# leaves the reproducer in build/fuzz-work/TARGET/artifacts/. The last lines give the
# executions per second and the coverage reached.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ $# -lt 2 ]; then
  echo "usage: $0 loader|measurement|check SECONDS [libFuzzer options…]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
case "$target" in
  loader | measurement | check) ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac

build=${SPECLIGHT_FUZZ_BUILD:-build/fuzz}
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSPECLIGHT_BUILD_FUZZ=ON -DSPECLIGHT_BUILD_TESTS=OFF -DSPECLIGHT_BUILD_TOOLS=ON \
    -DSPECLIGHT_WERROR=ON >/dev/null
fi
cmake --build "$build" --target "fuzz_$target" -j "${SPECLIGHT_JOBS:-4}" >/dev/null
binary="$build/fuzz/fuzz_$target"

work="build/fuzz-work/$target"
mkdir -p "$work/corpus" "$work/artifacts"
# Targets without seeds of their own (check) start from the loader's below.
if [ -d "fuzz/corpus/$target" ]; then
  cp -f fuzz/corpus/"$target"/* "$work/corpus/"
fi
options=()
if [ "$target" != measurement ]; then
  cp -f fuzz/corpus/loader/* "$work/corpus/"
  for f in tests/*/fixtures/*.xml data/calibration/*.xml; do
    [ -f "$f" ] && cp -f "$f" "$work/corpus/$(echo "$f" | tr / _)"
  done
  options+=(-dict=fuzz/dict/calibration.dict)
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

regressions=()
for f in fuzz/regressions/"$target"/*; do
  [ -f "$f" ] && [[ $(basename "$f") != README* ]] && regressions+=("$f")
done
if [ ${#regressions[@]} -gt 0 ]; then
  echo "== fuzz $target: ${#regressions[@]} committed reproducers"
  "$binary" -runs=1 "${regressions[@]}" >"$work/regressions.log" 2>&1 ||
    { tail -50 "$work/regressions.log"; exit 1; }
fi

echo "== fuzz $target for ${seconds}s"
log="$work/fuzz.log"
status=0
"$binary" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "${options[@]}" "$@" "$work/corpus" >"$log" 2>&1 ||
  status=$?
if [ $status -ne 0 ]; then
  tail -60 "$log"
  echo "fuzz $target FAILED (exit $status); reproducer in $root/$work/artifacts/" >&2
  # Not libFuzzer's own status: its failures exit 77, which the test script takes as a stage
  # that could not run here, and a fuzz failure would pass as skipped.
  exit 1
fi
grep -P '^#\d+\s+(INITED|DONE)' "$log" | sed 's/^/   /'
grep -E 'stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" | sed 's/^/   /'
