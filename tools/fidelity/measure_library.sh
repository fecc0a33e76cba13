#!/usr/bin/env bash
# Measures the spectral fidelity of the bundled example calibration and of one refitted on
# the light library (data/lights/), on the held-out test lights, noise-free and with shot
# noise. Writes nothing into the source tree.
#
#   tools/fidelity/measure_library.sh BUILD_DIR [RIDGE]
#
# BUILD_DIR holds tools/speclight/speclight and tools/fidelity/{spectral_fidelity,ridge_cv}.
# Without RIDGE the penalty is the one ridge_cv chooses by 5-fold cross-validation.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [RIDGE]" >&2
  exit 2
fi
build=$(realpath "$1")
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$root"
speclight="$build/tools/speclight/speclight"
fidelity="$build/tools/fidelity/spectral_fidelity"

"$speclight" make-training --lights data/lights/training_lights.csv \
  --mask-lights data/calibration/example_mask_lights.csv --out "$work/training" >/dev/null
echo "## Ridge by cross-validation on data/lights/training_lights.csv"
"$build/tools/fidelity/ridge_cv" --training "$work/training" \
  --candidates 0,1e-6,1e-5,1e-4,3e-4,1e-3,3e-3,1e-2 | tee "$work/cv.txt"
ridge=${2:-$(sed -n 's/^chosen ridge \([^ ]*\) .*/\1/p' "$work/cv.txt")}
"$speclight" fit --training "$work/training" --ridge "$ridge" --out "$work/refit.xml" >/dev/null

for calibration in data/calibration/AS7341_example.xml "$work/refit.xml"; do
  label=$([ "$calibration" = "$work/refit.xml" ] && echo "refitted on the library, ridge $ridge" \
          || echo "bundled example")
  echo
  echo "## $label: data/lights/test_lights.csv, noise-free"
  "$fidelity" --calibration "$calibration" --lights data/lights/test_lights.csv
  echo
  echo "## $label: data/lights/test_lights.csv, shot noise (seed 7341)"
  "$fidelity" --calibration "$calibration" --lights data/lights/test_lights.csv --noise-seed 7341
done
