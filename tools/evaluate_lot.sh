#!/usr/bin/env bash
# Measures the bundled example and prints the Markdown tables of tools/README.md, "The
# bundled example": the golden unit on the held-out lights (noise-free and with the
# sensor's noise), the example's fitted crosstalk correction against none on the held-out
# incandescent and daylight lights, and a lot of N units untrimmed against trimmed (from
# the example and from the same fit without the crosstalk correction).
#
#   tools/evaluate_lot.sh [options] PATH/TO/speclight [N_UNITS]     (N_UNITS default 100)
#
#   --reference LIST.csv  the reference light box, a light list of one light, or of several
#                         that each unit reads and is trimmed from together (default
#                         data/calibration/unit_example/reference_light.csv)
#   --sensitivity-only    draw the units with the channel sensitivity spread alone (no
#                         pass-band shift or width change): what one reference can trim
#   --peak-sigma NM       draw the units with this pass-band shift σ instead of the model's
#   --width-sigma PCT     draw the units with this pass-band width σ instead of the model's
#   --report FILE.html    also write the lot's report page
#   --keep DIR            make the lot in DIR (kept) instead of a temporary folder; DIR
#                         must not exist yet or be empty (nothing in it is removed)
#
# Unit k of the lot is drawn with --unit-seed k; every unit reads the held-out lights of
# data/samples/example_lights.csv without noise (the averaged reading a test station
# takes) and the reference light once, and is trimmed from that reading. Not run in CI:
# 100 units take about 30 s on two cores.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reference_list=$root/data/calibration/unit_example/reference_light.csv
sensitivity_only=0
peak_sigma=""
width_sigma=""
report=""
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --reference) reference_list=$(realpath "$2"); shift 2 ;;
    --sensitivity-only) peak_sigma=0; width_sigma=0; sensitivity_only=1; shift ;;
    --peak-sigma) peak_sigma=$2; shift 2 ;;
    --width-sigma) width_sigma=$2; shift 2 ;;
    --report) report=$(realpath -m "$2"); shift 2 ;;
    --keep) keep=$(realpath -m "$2"); shift 2 ;;
    -*) echo "$0: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
# The lot goes into --keep's folder, which is never emptied first: one that holds anything
# is refused rather than wiped.
if [ -n "$keep" ] && [ -e "$keep" ] && { [ ! -d "$keep" ] || [ -n "$(ls -A "$keep")" ]; }; then
  echo "$0: --keep $keep: not an empty folder (the lot is made in a new or empty one)" >&2
  exit 2
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 [--reference LIST.csv] [--sensitivity-only] [--peak-sigma NM]" \
    "[--width-sigma PCT] [--report FILE.html]" \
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
reference_sources=()
while IFS= read -r source; do reference_sources+=("$source"); done \
  < <(awk -F, '!/^#/ && $1 != "name" { print $2 }' "$reference_list")
reference_options=()
for source in "${reference_sources[@]}"; do reference_options+=(--reference "$source"); done
reference=$(IFS=+; echo "${reference_sources[*]}")

# The sensor the units are drawn from: the bundled model, or a copy whose pass bands vary
# from unit to unit by other spreads (the filtered channels' peak and width σ; Clear has
# no filter and keeps its 0).
sensor=(--sensor data/sensor/as7341_responsivity.csv)
if [ -n "$peak_sigma$width_sigma" ]; then
  mkdir -p "$work/sensor"
  cp data/sensor/as7341_responsivity.csv "$work/sensor/"
  awk -F, -v peak="$peak_sigma" -v width="$width_sigma" 'BEGIN { OFS = "," }
    /^#/ || $1 == "channel" { print; next }
    $1 != "Clear" { if (peak != "") $4 = peak; if (width != "") $5 = width } { print }' \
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

# The per-sample table of an evaluation, as Markdown, with the columns its header names.
sample_table() {  # EVALUATE_OUTPUT
  awk -F'  +' '
    /^sample / { on = 1; line = "|"; rule = "|"
                 for (i = 1; i <= NF; ++i) { line = line " " $i " |"; rule = rule "---|" }
                 print line; print rule; next }
    /^$/ { on = 0 }
    on { line = "|"; for (i = 1; i <= NF; ++i) { f = $i; if (f ~ /^-[0-9]/) sub(/^-/, "−", f); line = line " " f " |" }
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

# 2. The example's fitted crosstalk correction against none (the same fit with
#    --crosstalk off), on the held-out incandescent and daylight lights, noise-free.
source tools/example_fit.sh
example_training_sets "$speclight" "$work"
"$speclight" fit --training "$work/training" "${example_fit_options[@]}" \
  "${example_unit_training[@]}" --out "$work/crosstalk_fit.xml" >"$work/crosstalk_fit.txt"
"$speclight" fit --training "$work/training" --regularisation cv --crosstalk off \
  --out "$work/crosstalk_off.xml" >/dev/null
awk -F, 'NR == 1 || $3 == "incandescent" || $3 == "daylight"' \
  <(grep -v '^#' "$lights") >"$work/planck_daylight_lights.csv"
"$speclight" make-samples --lights "$work/planck_daylight_lights.csv" --out "$work/pd.csv" \
  >/dev/null
"$speclight" evaluate --calibration "$work/crosstalk_off.xml" --samples "$work/pd.csv" \
  >"$work/pd_off.txt"
"$speclight" evaluate --calibration "$golden" --samples "$work/pd.csv" >"$work/pd_fit.txt"
"$speclight" evaluate --calibration "$work/crosstalk_off.xml" --samples "$work/clean.csv" \
  >"$work/clean_off.txt"
echo "#### Crosstalk fitted against off (noise-free)"
echo
echo "| calibration, samples | n | CCT error % median | CCT error % worst | lux error % median | lux error % worst |"
echo "|---|---|---|---|---|---|"
summary_rows "\`--crosstalk off\`, incandescent + daylight" "$work/pd_off.txt"
summary_rows "\`--crosstalk fit\` (the example), incandescent + daylight" "$work/pd_fit.txt"
summary_rows "\`--crosstalk off\`, every held-out light" "$work/clean_off.txt"
summary_rows "\`--crosstalk fit\` (the example), every held-out light" "$work/clean.txt"
echo
echo "The fit's own report of the crosstalk search:"
echo
grep -A5 '^crosstalk' "$work/crosstalk_fit.txt" | sed 's/^/    /'
echo

# 3. The lot: each unit's samples, its reading of the reference light, its trimmed file.
lot=${keep:-$work/lot}
mkdir -p "$lot"
make_lot() {  # LOT_DIR GOLDEN
  local dir=$1 calibration=$2 k unit width=${#units}
  ((width < 3)) && width=3  # unit_001 .. unit_999, unit_0001 .. for a lot of thousands
  for k in $(seq 1 "$units"); do
    unit=$dir/$(printf 'unit_%0*d' "$width" "$k")
    mkdir -p "$unit"
    "$speclight" make-samples --lights "$lights" --unit-seed "$k" "${sensor[@]}" \
      --out "$unit/samples.csv" >/dev/null
    "$speclight" make-samples --lights "$reference_list" --unit-seed "$k" "${sensor[@]}" \
      --out "$unit/reference_counts.csv" >/dev/null
    "$speclight" trim --calibration "$calibration" --reference-counts "$unit/reference_counts.csv" \
      "${reference_options[@]}" --out "$unit/calibration.xml" >/dev/null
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
if [ $sensitivity_only -eq 1 ]; then
  spreads="sensitivity σ alone"
elif [ -n "$peak_sigma$width_sigma" ]; then
  peak_text="the model's peak σ"
  width_text="the model's width σ"
  if [ -n "$peak_sigma" ]; then peak_text="peak σ $peak_sigma nm"; fi
  if [ -n "$width_sigma" ]; then width_text="width σ $width_sigma %"; fi
  spreads="$peak_text, $width_text, the model's sensitivity σ"
fi
echo "#### A lot of $units units ($spreads), noise-free, trimmed under $reference"
echo
echo "| calibration | CCT error % median | CCT error % p95 | lux error % median | lux error % p95 |"
echo "|---|---|---|---|---|"
lot_row "golden, untrimmed" golden "$work/lot.txt"
lot_row "trimmed (\`speclight trim\`)" own "$work/lot.txt"
awk -F'  +' '$1 == "CCT error (%)" { c = $2 } $1 == "illuminance error (%)" { l = $2 }
  END { printf "| the golden unit itself (nominal model) | %s | | %s | |\n", c, l }' "$work/clean.txt"

# 4. The same lot trimmed from the golden file fitted without the crosstalk correction.
make_lot "$work/lot_off" "$work/crosstalk_off.xml"
"$speclight" evaluate --lot "$work/lot_off" --calibration "$work/crosstalk_off.xml" \
  >"$work/lot_off.txt"
lot_row "\`--crosstalk off\` golden, untrimmed" golden "$work/lot_off.txt"
lot_row "\`--crosstalk off\` golden, trimmed" own "$work/lot_off.txt"
awk -F'  +' '$1 == "CCT error (%)" { c = $2 } $1 == "illuminance error (%)" { l = $2 }
  END { printf "| the `--crosstalk off` golden unit itself | %s | | %s | |\n", c, l }' \
  "$work/clean_off.txt"

# 5. The held-out light library (data/lights/test_lights.csv) by family, with the golden
#    file, noise-free and with the sensor's noise.
family_table() {  # EVALUATE_OUTPUT
  awk -F'  +' '
    /^by family/ { on = 1; next }
    on && /^family/ { line = "|"; sep = "|"
                      for (i = 1; i <= NF; ++i) { line = line " " $i " |"; sep = sep "---|" }
                      print line; print sep; next }
    on && NF > 1 { line = "|"; for (i = 1; i <= NF; ++i) line = line " " $i " |"; print line }
    on && NF <= 1 { on = 0 }' "$1"
}
"$speclight" make-samples --lights data/lights/test_lights.csv --out "$work/library.csv" >/dev/null
"$speclight" make-samples --lights data/lights/test_lights.csv --noise-seed 7341 \
  --out "$work/library_noisy.csv" >/dev/null
"$speclight" evaluate --calibration "$golden" --samples "$work/library.csv" >"$work/library.txt"
"$speclight" evaluate --calibration "$golden" --samples "$work/library_noisy.csv" \
  >"$work/library_noisy.txt"
echo
echo "#### The held-out light library by family (data/lights/test_lights.csv, 500 lx)"
echo
echo "Noise-free:"
echo
family_table "$work/library.txt"
echo
echo "With the sensor's noise (seed 7341):"
echo
family_table "$work/library_noisy.txt"
