#!/usr/bin/env bash
# Measures the bundled example and prints the Markdown tables of tools/README.md, "The
# bundled example": the golden unit on the held-out lights (noise-free and with the
# sensor's noise), the fitted crosstalk correction against none on the held-out
# incandescent and daylight lights, and a lot of N units untrimmed against trimmed.
#
#   tools/evaluate_lot.sh [options] PATH/TO/speclight [N_UNITS]     (N_UNITS default 100)
#
#   --reference LIST.csv  the reference light box, a light list of one light (default
#                         data/calibration/unit_example/reference_light.csv)
#   --sensitivity-only    draw the units with the channel sensitivity spread alone (no
#                         pass-band shift or width change): what one reference can trim
#   --report FILE.html    also write the lot's report page
#   --keep DIR            make the lot in DIR (kept) instead of a temporary folder
#
# Unit k of the lot is drawn with --unit-seed k; every unit reads the held-out lights of
# data/samples/example_lights.csv without noise (the averaged reading a test station
# takes) and the reference light once, and is trimmed from that reading. Not run in CI:
# 100 units take about a minute.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reference_list=$root/data/calibration/unit_example/reference_light.csv
sensitivity_only=0
report=""
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --reference) reference_list=$(realpath "$2"); shift 2 ;;
    --sensitivity-only) sensitivity_only=1; shift ;;
    --report) report=$(realpath -m "$2"); shift 2 ;;
    --keep) keep=$(realpath -m "$2"); shift 2 ;;
    -*) echo "$0: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 [--reference LIST.csv] [--sensitivity-only] [--report FILE.html]" \
    "[--keep DIR] PATH/TO/speclight [N_UNITS]" >&2
  exit 2
fi
speclight=$(realpath "$1")
units=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$root"

golden=data/calibration/AS7341_example.xml
lights=data/samples/example_lights.csv
reference=$(awk -F, '!/^#/ && $1 != "name" { print $2 }' "$reference_list")

# The sensor the units are drawn from: the bundled model, or a copy whose pass bands do
# not vary from unit to unit.
sensor=(--sensor data/sensor/as7341_responsivity.csv)
if [ $sensitivity_only -eq 1 ]; then
  mkdir -p "$work/sensor"
  cp data/sensor/as7341_responsivity.csv "$work/sensor/"
  awk -F, 'BEGIN { OFS = "," } /^#/ || $1 == "channel" { print; next } { $4 = 0; $5 = 0; print }' \
    data/sensor/as7341_channels.csv >"$work/sensor/as7341_channels.csv"
  sensor=(--sensor "$work/sensor/as7341_responsivity.csv")
fi

# The summary rows of an evaluation: "CCT error (%)" and "illuminance error (%)".
summary_rows() {  # LABEL EVALUATE_OUTPUT
  awk -v label="$1" -F'  +' '
    $1 == "CCT error (%)" { cct_med = $2; cct_worst = $3; cct_at = $4 }
    $1 == "illuminance error (%)" { lux_med = $2; lux_worst = $3; lux_at = $4 }
    /^summary over/ { n = $0; sub(/^summary over /, "", n); sub(/ samples:$/, "", n) }
    END { sub(/^-/, "−", cct_worst); sub(/^-/, "−", lux_worst)
          printf "| %s | %s | %s | %s (%s) | %s | %s (%s) |\n", label, n, cct_med, cct_worst,
          cct_at, lux_med, lux_worst, lux_at }' "$2"
}

# The per-sample table of an evaluation, as Markdown.
sample_table() {  # EVALUATE_OUTPUT
  awk -F'  +' '
    /^sample / { on = 1; print "| " $1 " | gain | true CCT | CCT | err K | err mired | err % | true lux | lux | err % | best mask | type |"
                 print "|---|---|---|---|---|---|---|---|---|---|---|---|"; next }
    /^$/ { on = 0 }
    on { line = "|"; for (i = 1; i <= NF; ++i) { f = $i; sub(/^-/, "−", f); line = line " " f " |" }
         print line }' "$1"
}

# 1. The golden unit (the nominal model) on the held-out lights.
"$speclight" make-samples --lights "$lights" --out "$work/clean.csv" >/dev/null
"$speclight" evaluate --calibration "$golden" --samples "$work/clean.csv" >"$work/clean.txt"
"$speclight" evaluate --calibration "$golden" --samples data/samples/example.csv \
  >"$work/noisy.txt"
echo "#### The golden unit on the held-out lights"
echo
echo "| samples | n | CCT error % median | CCT error % worst | lux error % median | lux error % worst |"
echo "|---|---|---|---|---|---|"
summary_rows "noise-free" "$work/clean.txt"
summary_rows "with noise (data/samples/example.csv, seed 7341)" "$work/noisy.txt"
echo
echo "Noise-free, per sample:"
echo
sample_table "$work/clean.txt"
echo
echo "With noise (data/samples/example.csv), per sample:"
echo
sample_table "$work/noisy.txt"
echo

# 2. The fitted crosstalk correction against none, on the held-out incandescent and
#    daylight lights, noise-free, with the example's other settings.
"$speclight" make-training --lights data/calibration/example_training_lights.csv \
  --mask-lights data/calibration/example_mask_lights.csv --out "$work/training" >/dev/null
"$speclight" fit --training "$work/training" --ridge 3e-5 --crosstalk fit \
  --out "$work/crosstalk_fit.xml" >"$work/crosstalk_fit.txt"
awk -F, 'NR == 1 || $3 == "incandescent" || $3 == "daylight"' \
  <(grep -v '^#' "$lights") >"$work/planck_daylight_lights.csv"
"$speclight" make-samples --lights "$work/planck_daylight_lights.csv" --out "$work/pd.csv" \
  >/dev/null
"$speclight" evaluate --calibration "$golden" --samples "$work/pd.csv" >"$work/pd_off.txt"
"$speclight" evaluate --calibration "$work/crosstalk_fit.xml" --samples "$work/pd.csv" \
  >"$work/pd_fit.txt"
"$speclight" evaluate --calibration "$work/crosstalk_fit.xml" --samples "$work/clean.csv" \
  >"$work/clean_fit.txt"
echo "#### Crosstalk fitted against off (noise-free)"
echo
echo "| calibration, samples | n | CCT error % median | CCT error % worst | lux error % median | lux error % worst |"
echo "|---|---|---|---|---|---|"
summary_rows "\`--crosstalk off\` (the example), incandescent + daylight" "$work/pd_off.txt"
summary_rows "\`--crosstalk fit\`, incandescent + daylight" "$work/pd_fit.txt"
summary_rows "\`--crosstalk off\` (the example), every held-out light" "$work/clean.txt"
summary_rows "\`--crosstalk fit\`, every held-out light" "$work/clean_fit.txt"
echo
echo "The fit's own report of the crosstalk search:"
echo
grep -A5 '^crosstalk' "$work/crosstalk_fit.txt" | sed 's/^/    /'
echo

# 3. The lot: each unit's samples, its reading of the reference light, its trimmed file.
lot=${keep:-$work/lot}
rm -rf "$lot"
mkdir -p "$lot"
make_lot() {  # LOT_DIR GOLDEN
  local dir=$1 calibration=$2 k unit
  for k in $(seq 1 "$units"); do
    unit=$dir/$(printf 'unit_%03d' "$k")
    mkdir -p "$unit"
    "$speclight" make-samples --lights "$lights" --unit-seed "$k" "${sensor[@]}" \
      --out "$unit/samples.csv" >/dev/null
    "$speclight" make-samples --lights "$reference_list" --unit-seed "$k" "${sensor[@]}" \
      --out "$unit/reference_counts.csv" >/dev/null
    "$speclight" trim --calibration "$calibration" --reference-counts "$unit/reference_counts.csv" \
      --reference "$reference" --out "$unit/calibration.xml" >/dev/null
  done
}
make_lot "$lot" "$golden"
report_option=()
if [ -n "$report" ]; then report_option=(--report "$report"); fi
"$speclight" evaluate --lot "$lot" --calibration "$golden" "${report_option[@]}" \
  >"$work/lot.txt"
lot_row() {  # LABEL CALIBRATION(own|golden) LOT_OUTPUT
  awk -v label="$1" -v which="$2" '
    /^lot \(/ && $4 == which { printf "| %s | %s | %s | %s | %s |\n", label, $5, $6, $7, $8 }' "$3"
}
spreads="peak σ, width σ and sensitivity σ of data/sensor/as7341_channels.csv"
if [ $sensitivity_only -eq 1 ]; then spreads="sensitivity σ alone"; fi
echo "#### A lot of $units units ($spreads), noise-free, trimmed under $reference"
echo
echo "| calibration | CCT error % median | CCT error % p95 | lux error % median | lux error % p95 |"
echo "|---|---|---|---|---|"
lot_row "golden, untrimmed" golden "$work/lot.txt"
lot_row "trimmed (\`speclight trim\`)" own "$work/lot.txt"
awk -F'  +' '$1 == "CCT error (%)" { c = $2 } $1 == "illuminance error (%)" { l = $2 }
  END { printf "| the golden unit itself (nominal model) | %s | | %s | |\n", c, l }' "$work/clean.txt"

# 4. The same lot trimmed from a golden file with the fitted crosstalk correction.
make_lot "$work/lot_crosstalk" "$work/crosstalk_fit.xml"
status=0
"$speclight" evaluate --lot "$work/lot_crosstalk" --calibration "$work/crosstalk_fit.xml" \
  >"$work/lot_crosstalk.txt" 2>"$work/lot_crosstalk.err" || status=$?
# Status 3: samples the library refuses (a trimmed unit whose reconstruction of some light
# has no positive mean) are skipped and counted; the others are evaluated.
if [ $status -ne 0 ] && [ $status -ne 3 ]; then
  cat "$work/lot_crosstalk.err" >&2
  exit 1
fi
skipped_total=$(sed -n 's/.*warning: \([0-9]*\) samples skipped over the lot$/\1/p' \
  "$work/lot_crosstalk.err")
note=""
if [ -n "$skipped_total" ]; then note=" ($skipped_total samples refused by the library, skipped)"; fi
lot_row "\`--crosstalk fit\` golden, untrimmed" golden "$work/lot_crosstalk.txt"
lot_row "\`--crosstalk fit\` golden, trimmed$note" own "$work/lot_crosstalk.txt"
awk -F'  +' '$1 == "CCT error (%)" { c = $2 } $1 == "illuminance error (%)" { l = $2 }
  END { printf "| the `--crosstalk fit` golden unit itself | %s | | %s | |\n", c, l }' \
  "$work/clean_fit.txt"
