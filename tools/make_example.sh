#!/usr/bin/env bash
# Regenerates the bundled example: the calibration data/calibration/AS7341_example.xml and
# the held-out samples data/samples/example.csv, with the speclight program given.
#
#   tools/make_example.sh build/dev/tools/speclight/speclight           rewrite both files
#   tools/make_example.sh --check build/dev/tools/speclight/speclight   compare, write nothing
#
# --check regenerates into a temporary folder and compares byte for byte with the
# committed files; it exits with status 1 on any difference.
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

# 1. The training set and the mask list: every light of the two lists through the sensor
#    model, at 1000 lx and the automatic gain, ATIME 100, ASTEP 999, no noise.
"$speclight" make-training --lights data/calibration/example_training_lights.csv \
  --mask-lights data/calibration/example_mask_lights.csv --out "$work/training" >/dev/null
# 2. The calibration, with the fit's default settings.
"$speclight" fit --training "$work/training" --name "AS7341 example (modelled sensor)" \
  --out "$work/AS7341_example.xml" >/dev/null
# 3. The held-out samples, with shot noise from a fixed seed.
"$speclight" make-samples --lights data/samples/example_lights.csv --noise-seed 7341 \
  --out "$work/example.csv" >/dev/null

status=0
for pair in "AS7341_example.xml:data/calibration/AS7341_example.xml" \
            "example.csv:data/samples/example.csv"; do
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
