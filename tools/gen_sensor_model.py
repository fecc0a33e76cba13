#!/usr/bin/env python3
"""Writes data/sensor/as7341_responsivity.csv, the modelled spectral responsivity of the
ten AS7341 channels, from the small parameter table below.

    python3 tools/gen_sensor_model.py           rewrite the CSV
    python3 tools/gen_sensor_model.py --check   compare the CSV with what it would write

This is a model, not a measurement. Every channel is a photodiode of silicon behind a
filter:

  responsivity(λ) = filter(λ) × silicon(λ)

- filter(λ): the eight visible channels F1..F8 and NIR are Gaussian pass bands with the
  nominal peak wavelength and full width at half maximum (FWHM) that the AS7341 figures
  commonly quote; peak transmission 1. The real interference filters have side lobes and
  some near-infrared leakage; the model has neither. Clear has no filter; its photodiode
  is weighted by an aperture factor instead (CLEAR_APERTURE below, an assumption).
- silicon(λ): the relative responsivity (per watt) of a silicon photodiode, the ideal
  quantum detector's λ-proportional rise times a quantum efficiency that falls off in the
  blue (light absorbed near the surface, before the junction) and beyond about 950 nm
  (light that passes the junction unabsorbed):

      silicon(λ) ∝ λ × (1 − exp(−(λ − 300 nm) / 80 nm)) / (1 + exp((λ − 1000 nm) / 40 nm))

  scaled to a peak of 1.

F1..F8 and NIR peak between 0.38 (F1) and 0.98 (NIR), Clear at 0.25 near 880 nm. The
columns are dimensionless; the counts per watt come from the scale constant that the
simulator applies (tools/README.md).

Plain Python 3, no third-party modules.
"""

import argparse
import math
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "data" / "sensor" / "as7341_responsivity.csv"

FIRST_NM = 380
LAST_NM = 1000

# Nominal peak wavelength and FWHM (nm) of each filtered channel. NIR: the figures give the
# 910 nm peak only; its 60 nm width is an assumption of this model.
FILTERS = [
    ("F1", 415.0, 26.0),
    ("F2", 445.0, 30.0),
    ("F3", 480.0, 36.0),
    ("F4", 515.0, 39.0),
    ("F5", 555.0, 39.0),
    ("F6", 590.0, 40.0),
    ("F7", 630.0, 50.0),
    ("F8", 680.0, 52.0),
]
NIR = ("NIR", 910.0, 60.0)

# Silicon photodiode: blue roll-off start and length, near-infrared cut-off centre and width.
SI_BLUE_START_NM = 300.0
SI_BLUE_LENGTH_NM = 80.0
SI_NIR_CUTOFF_NM = 1000.0
SI_NIR_WIDTH_NM = 40.0

# Clear: the unfiltered photodiode, weighted by this factor. An assumption of the model, not a
# published figure: the channel is taken to collect a quarter of what a filtered channel's
# photodiode would collect without its filter, so that under white light Clear reads a few
# times the brightest filtered channel rather than twenty times. It matters for automatic
# gain: the brightest channel sets the gain, and with it the counts of all the others.
CLEAR_APERTURE = 0.25

COLUMNS = [name for name, _, _ in FILTERS] + ["Clear", "NIR"]


def silicon_unscaled(nm):
    blue = 1.0 - math.exp(-(nm - SI_BLUE_START_NM) / SI_BLUE_LENGTH_NM)
    nir = 1.0 / (1.0 + math.exp((nm - SI_NIR_CUTOFF_NM) / SI_NIR_WIDTH_NM))
    return nm * blue * nir


def gaussian(nm, peak, fwhm):
    sigma = fwhm / (2.0 * math.sqrt(2.0 * math.log(2.0)))
    return math.exp(-0.5 * ((nm - peak) / sigma) ** 2)


def rows():
    wavelengths = range(FIRST_NM, LAST_NM + 1)
    si_peak = max(silicon_unscaled(nm) for nm in wavelengths)
    for nm in wavelengths:
        si = silicon_unscaled(nm) / si_peak
        values = [gaussian(nm, peak, fwhm) * si for _, peak, fwhm in FILTERS]
        values.append(CLEAR_APERTURE * si)
        values.append(gaussian(nm, NIR[1], NIR[2]) * si)
        yield nm, values


def render():
    lines = ["wavelength_nm," + ",".join(COLUMNS)]
    for nm, values in rows():
        lines.append(str(nm) + "," + ",".join("%.6g" % v for v in values))
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="compare the committed CSV instead of writing it")
    args = parser.parse_args()
    text = render()
    if args.check:
        if not OUT.exists() or OUT.read_text() != text:
            print(f"{OUT.relative_to(ROOT)} differs from what {Path(__file__).name} writes",
                  file=sys.stderr)
            return 1
        return 0
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
