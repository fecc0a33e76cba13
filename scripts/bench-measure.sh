#!/usr/bin/env bash
# Throughput and peak memory of `speclight measure`: samples per second and the maximum
# resident set size for a generated samples file of 1 000 000 samples (or SIZES), in CSV,
# JSON and table, at --threads 1, 2, 4, 8 and the number of processors. It also checks
# that every thread count writes the same bytes as --threads 1.
#
#   scripts/bench-measure.sh [PATH/TO/speclight] [SIZES...]
#
# Default program: build/rel/tools/speclight/speclight, else build/dev's (a Release build
# gives the figures: cmake -S . -B build/rel -DCMAKE_BUILD_TYPE=Release
# -DSPECLIGHT_BUILD_TESTS=OFF). The samples are the bundled example's, repeated with their
# counts varied a little (deterministically), at the example calibration's channel names;
# the output goes to a file (compared, then removed). THREADS="1 4" sets the thread counts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
default=$root/build/rel/tools/speclight/speclight
[ -x "$default" ] || default=$root/build/dev/tools/speclight/speclight
speclight=${1:-$default}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1000000)
read -r -a threads <<<"${THREADS:-1 2 4 8 $(nproc)}"
if [ ! -x "$speclight" ]; then
  echo "no speclight program at $speclight (build it: cmake --build build/dev)" >&2
  exit 2
fi
"$root/scripts/install-deps.sh" time
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# N samples: the example's rows in turn, each count times a factor of 0.95..1.05 that
# depends on the row number only.
generate() {
  awk -F, -v n="$1" '
    /^#/ || NF == 0 { next }
    !header { for (i = 1; i <= NF; ++i) col[$i] = i; header = 1; next }
    { rows[++count] = $0 }
    END {
      print "name,gain,F1,F2,F3,F4,F5,F6,F7,F8,NIR,Clear"
      split("F1 F2 F3 F4 F5 F6 F7 F8 NIR Clear", channels, " ")
      for (k = 0; k < n; ++k) {
        split(rows[k % count + 1], f, ",")
        line = f[col["name"]] "_" k "," f[col["gain"]]
        for (c = 1; c <= 10; ++c) {
          factor = 0.95 + 0.1 * (((k * 7919 + c * 104729) % 1000) / 1000)
          line = line "," int(f[col[channels[c]]] * factor + 0.5)
        }
        print line
      }
    }' "$root/data/samples/example.csv"
}

printf "%10s  %6s  %7s  %8s  %12s  %11s  %s\n" samples format threads seconds samples/s \
  "max RSS MiB" "bytes"
for n in "${sizes[@]}"; do
  samples="$work/samples_$n.csv"
  generate "$n" >"$samples"
  for format in csv json table; do
    for t in "${threads[@]}"; do
      out="$work/out_$t"
      /usr/bin/time -v "$speclight" measure --format "$format" --threads "$t" "$samples" \
        >"$out" 2>"$work/time.txt" || {
        cat "$work/time.txt" >&2
        exit 1
      }
      seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {
          n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' \
        "$work/time.txt")
      rss_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
      if [ "$t" = "${threads[0]}" ]; then
        mv "$out" "$work/reference"
        same="reference"
      elif cmp -s "$out" "$work/reference"; then
        same="same"
        rm -f "$out"
      else
        same="DIFFERENT"
        rm -f "$out"
      fi
      awk -v n="$n" -v f="$format" -v t="$t" -v s="$seconds" -v kb="$rss_kb" -v same="$same" \
        'BEGIN { printf "%10d  %6s  %7d  %8.2f  %12.0f  %11.1f  %s\n", n, f, t, s,
                 (s > 0 ? n / s : 0), kb / 1024, same }'
      [ "$same" != "DIFFERENT" ] || exit 1
    done
    rm -f "$work/reference"
  done
  rm -f "$samples"
done
