#!/usr/bin/env bash
# Regenerates the bundled example with the speclight program given: the calibration
# data/calibration/AS7341_example.xml, the held-out samples data/samples/example.csv, and
# the trimmed example unit data/calibration/unit_example/{reference_counts.csv,
# AS7341_unit.xml}.
#
#   tools/make_example.sh build/dev/tools/speclight/speclight           rewrite every file
#   tools/make_example.sh --check build/dev/tools/speclight/speclight   compare, write nothing
#
# --check regenerates into a temporary folder and compares byte for byte with the
# committed files; it exits with status 1 on any difference. The fit settings are the
# example's (tools/example_fit.sh; tools/README.md, "The bundled example"), which
# tools/evaluate_lot.sh fits the same way.
set -euo pipefail
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: $0 [--check] PATH/TO/speclight" >&2
  exit 2
fi
speclight=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$root"

# 1. The training sets and 2. the calibration (tools/example_fit.sh).
source tools/example_fit.sh
example_training_sets "$speclight" "$work"
"$speclight" fit --training "$work/training" --name "AS7341 example (modelled sensor)" \
  "${example_fit_options[@]}" "${example_unit_training[@]}" \
  --out "$work/AS7341_example.xml" >/dev/null
# 3. The held-out samples, with the sensor's noise from a fixed seed. On standard output,
#    so that their file: sources stay relative to data/samples, where the file is kept
#    (a file written to the temporary folder would name them from there).
"$speclight" make-samples --lights data/samples/example_lights.csv --noise-seed 7341 \
  --out - >"$work/example.csv"
# 4. One unit off the line (unit seed 16): its noise-free (averaged) reading of the
#    reference light box, and the example calibration trimmed to it.
unit=data/calibration/unit_example
"$speclight" make-samples --lights "$unit/reference_light.csv" --unit-seed 16 \
  --out "$work/reference_counts.csv" >/dev/null
reference=$(awk -F, '!/^#/ && $1 != "name" { print $2 }' "$unit/reference_light.csv")
"$speclight" trim --calibration "$work/AS7341_example.xml" \
  --reference-counts "$work/reference_counts.csv" --reference "$reference" \
  --out "$work/AS7341_unit.xml" >/dev/null

status=0
for pair in "AS7341_example.xml:data/calibration/AS7341_example.xml" \
            "example.csv:data/samples/example.csv" \
            "reference_counts.csv:data/calibration/unit_example/reference_counts.csv" \
            "AS7341_unit.xml:data/calibration/unit_example/AS7341_unit.xml"; do
  made="$work/${pair%%:*}"
  committed="${pair#*:}"
  if [ $check -eq 1 ]; then
    if ! cmp -s "$made" "$committed"; then
      echo "$committed differs from what $0 makes" >&2
      status=1
    fi
  else
    cp "$made" "$committed"
    echo "wrote $committed"
  fi
done
exit $status
