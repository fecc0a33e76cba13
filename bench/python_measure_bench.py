#!/usr/bin/env python3
"""speclight.Calibration.measure against a plain C++ loop over the same measurements.

    PYTHONPATH=BUILD/python /usr/bin/python3 bench/python_measure_bench.py [N] [CALIBRATION]

N count vectors (default 1,000,000, dim to bright, all measurable: the entry point logs
every refused sample, which would time the log) are measured
  - by the module's hidden baseline: CalcAS7341CCTAndLux plus the classification pipeline
    (spec_find_mask_and_calc_cct) per sample in a C++ loop, timed inside C++;
  - by Calibration.measure with threads=1 and threads=4, timed from Python (input checks,
    result arrays and the mask texts included).
Each case runs 3 times; the fastest counts. Prints the times and the ratios.
"""

import sys
import time

import numpy as np

import speclight


def fastest(run, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    path = sys.argv[2] if len(sys.argv) > 2 else speclight.example_calibration()
    rng = np.random.default_rng(1)
    scale = 10.0 ** rng.uniform(2, 4.8, size=(n, 1))
    counts = np.floor(rng.uniform(0.05, 1, size=(n, 10)) * scale).astype(np.uint32)
    gains = rng.integers(0, 11, size=n).astype(np.uint8)
    cal = speclight.Calibration(path)
    cal.measure(counts[:10_000], gain=gains[:10_000], threads=4)  # set-ups made

    baseline = min(speclight._speclight._direct_measure(path, counts, gains)["seconds"]
                   for _ in range(3))
    one = fastest(lambda: cal.measure(counts, gain=gains, threads=1))
    four = fastest(lambda: cal.measure(counts, gain=gains, threads=4))
    refused = int(np.count_nonzero(cal.measure(counts, gain=gains, threads=4).code))
    print(f"{n} samples ({refused} refused), {path}")
    print(f"C++ loop (CalcAS7341CCTAndLux + classification): {baseline:.3f} s "
          f"({1e6 * baseline / n:.2f} us/sample)")
    print(f"measure, threads=1: {one:.3f} s = {one / baseline:.2f} x the C++ loop")
    print(f"measure, threads=4: {four:.3f} s = {one / four:.2f} x faster than one thread")


if __name__ == "__main__":
    main()
