#!/usr/bin/env bash
# Measures the spectral fidelity of the bundled example calibration and of one refitted on
# the light library (data/lights/), on the held-out test lights, noise-free and with shot
# noise. Writes nothing into the source tree.
#
#   tools/fidelity/measure_library.sh BUILD_DIR
#
# BUILD_DIR holds tools/speclight/speclight and tools/fidelity/spectral_fidelity. The
# refit chooses its ridge and smoothness by 5-fold cross-validation on the library's
# training lights (`speclight fit --regularisation cv`), with the crosstalk off.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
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
echo "## Regularisation by cross-validation on data/lights/training_lights.csv"
echo
"$speclight" fit --training "$work/training" --crosstalk off --regularisation cv \
  --out "$work/refit.xml" | sed -n '/^regularisation/,/chosen:/p' | sed 's/^/    /'

for calibration in data/calibration/AS7341_example.xml "$work/refit.xml"; do
  label=$([ "$calibration" = "$work/refit.xml" ] && echo "refitted on the library" \
          || echo "bundled example")
  echo
  echo "## $label: data/lights/test_lights.csv, noise-free"
  "$fidelity" --calibration "$calibration" --lights data/lights/test_lights.csv
  echo
  echo "## $label: data/lights/test_lights.csv, shot noise (seed 7341)"
  "$fidelity" --calibration "$calibration" --lights data/lights/test_lights.csv --noise-seed 7341
done
