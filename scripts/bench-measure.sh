#!/usr/bin/env bash
# Throughput and peak memory of `speclight measure` over generated samples files of 10 000,
# 100 000 and 1 000 000 samples: samples per second and the maximum resident set size.
# The peak memory must not grow with the file's length (the samples stream).
#
#   scripts/bench-measure.sh [PATH/TO/speclight] [SIZES...]
#
# Default program: build/dev/tools/speclight/speclight (build it first). The samples are the
# bundled example's, repeated with their counts varied a little (deterministically), at the
# example calibration's channel names; the output goes to /dev/null as CSV.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
speclight=${1:-$root/build/dev/tools/speclight/speclight}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 100000 1000000)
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

printf "%10s  %9s  %12s  %12s\n" samples seconds samples/s "max RSS MiB"
for n in "${sizes[@]}"; do
  samples="$work/samples_$n.csv"
  generate "$n" >"$samples"
  /usr/bin/time -v "$speclight" measure --format csv "$samples" >/dev/null 2>"$work/time.txt" || {
    cat "$work/time.txt" >&2
    exit 1
  }
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {
      n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' \
    "$work/time.txt")
  rss_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  awk -v n="$n" -v s="$seconds" -v kb="$rss_kb" \
    'BEGIN { printf "%10d  %9.2f  %12.0f  %12.1f\n", n, s, (s > 0 ? n / s : 0), kb / 1024 }'
  rm -f "$samples"
done
