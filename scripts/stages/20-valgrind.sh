#!/usr/bin/env bash
# Every test program under valgrind memcheck on a plain Debug build: invalid reads and
# writes, uses of uninitialised values and leaks (definite, indirect or possible) are all
# fatal. Each program runs whole in one valgrind process, several programs side by side.
# valgrind leaves the test programs' own replacements of operator new alone
# (somalloc=nouserintercepts): the allocation-failure test injects failures through them,
# and the blocks they take come from malloc, which valgrind still watches.
# The install test is no test program (a CMake script that builds a consumer); the plain
# and sanitizer suites run it. Two bulk tests are left out here, each thousands of random
# or damaged inputs that take seconds natively and many minutes under valgrind: the plain
# and ASan suites run them, and the fuzz targets (stage 50) work the same code. Two more
# are arithmetic in bulk over the host code, which the ASan suite runs: the crosstalk
# search (hundreds of fits) and the sensor noise's statistics (40 000 readings).
set -euo pipefail
cd "${SPECLIGHT_ROOT:-$(dirname "$0")/../..}"
scripts/install-deps.sh valgrind
build=build/valgrind
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSPECLIGHT_WERROR=ON \
      -DSPECLIGHT_BUILD_TOOLS=ON -DSPECLIGHT_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build" -j "${SPECLIGHT_JOBS:-$(nproc)}" >/dev/null

logs="$build/valgrind-logs"
rm -rf "$logs" && mkdir -p "$logs"
# The tests run where ctest runs them, so that relative fixture paths resolve alike.
skipped='CalibrationCheck.AgreesWithTheLoaderOnDamagedFiles:ListNumber.RandomTextsReadAsStrtofReadsThem:CrosstalkFit.*:SensorModelTest.DarkOffsetAndReadNoiseHaveTheModelsStatistics'
programs=$(find "$build/tests" -maxdepth 1 -type f -name 'test_*' -perm -u+x | sort)
[ -n "$programs" ] || { echo "no test programs found" >&2; exit 1; }
echo "$programs" | xargs -P "${SPECLIGHT_JOBS:-$(nproc)}" -I{} sh -c '
  name=$(basename "$1")
  cd "$(dirname "$1")"
  start=$(date +%s)
  if valgrind --quiet --soname-synonyms=somalloc=nouserintercepts --error-exitcode=99 \
       --leak-check=full --show-leak-kinds=definite,indirect,possible \
       --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes \
       --log-file="$2/$name.log" "./$name" --gtest_brief=1 --gtest_filter="-$3" >"$2/$name.out" 2>&1; then
    echo "   $name: clean ($(( $(date +%s) - start ))s)"
  else
    echo "   $name: FAILED (valgrind log $2/$name.log)"; cat "$2/$name.log"; tail -30 "$2/$name.out"
    exit 255
  fi' _ {} "$(pwd)/$logs" "$skipped"
