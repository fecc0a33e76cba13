#!/usr/bin/env python3
"""Writes the modelled AS7341 of data/sensor/ from the small parameter tables below:

- as7341_responsivity.csv: the spectral responsivity of the ten channels (nominal unit);
- as7341_channels.csv: per channel the dark offset, the read noise and the unit-to-unit
  spreads (peak shift, width scale, sensitivity scale);
- window_dark_ink.csv: the transmission of an example cover window, the dark ink of a
  phone's front glass.

    python3 tools/gen_sensor_model.py           rewrite the three CSVs
    python3 tools/gen_sensor_model.py --check   compare them with what it would write

This is a model, not a measurement. Every channel is a photodiode of silicon behind a
filter:

  responsivity(λ) = filter(λ) × silicon(λ)

- filter(λ): the eight visible channels F1..F8 and NIR are Gaussian pass bands with the
  nominal peak wavelength and full width at half maximum (FWHM) that the AS7341 figures
  commonly quote; peak transmission 1. F1..F8 also leak in the near infrared: interference
  filters block only over a limited range around their pass band, and beyond it (here from
  about 750 nm on) they transmit again. The model gives each visible filter a second, broad
  Gaussian band there of a few per cent of its peak transmission (LEAKS below, assumptions
  of the model). The side lobes of real filters are not modelled. Clear has no filter; its
  photodiode is weighted by an aperture factor instead (CLEAR_APERTURE below, an
  assumption).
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
SENSOR_DIR = ROOT / "data" / "sensor"
RESPONSIVITY = SENSOR_DIR / "as7341_responsivity.csv"
CHANNELS = SENSOR_DIR / "as7341_channels.csv"
WINDOW = SENSOR_DIR / "window_dark_ink.csv"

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

# Near-infrared leak band of each visible filter: peak transmission (fraction of the pass
# band's peak), centre and FWHM (nm). Assumptions of the model: a few per cent, from about
# 750 nm on, the longer-wavelength filters leaking further out; the figures differ from
# channel to channel so that no one coefficient fits them all.
LEAKS = {
    "F1": (0.030, 840.0, 140.0),
    "F2": (0.025, 850.0, 150.0),
    "F3": (0.020, 860.0, 150.0),
    "F4": (0.020, 870.0, 160.0),
    "F5": (0.015, 880.0, 160.0),
    "F6": (0.015, 890.0, 170.0),
    "F7": (0.020, 900.0, 170.0),
    "F8": (0.030, 910.0, 180.0),
}

# Per channel: dark offset (counts, added to every reading when the sensor's noise is
# simulated), read noise (counts RMS, Gaussian), and the unit-to-unit spreads (one standard
# deviation): filter peak shift (nm), filter width scale (%), sensitivity scale (%).
# Assumptions of the model, not measured figures: a dark offset of a few counts and a read
# noise of about one count, as an integrating ADC of this kind shows in the dark; peaks
# within a few nm and widths within a few per cent from unit to unit, as interference
# filters deposited on a wafer vary; sensitivity within about 5 % (photodiode area, filter
# transmission, aperture). Clear has no filter and so no peak or width spread.
CHANNEL_PARAMETERS = [
    # channel, dark, read noise, peak σ nm, width σ %, sensitivity σ %
    ("F1", 2.0, 1.0, 1.5, 3.0, 5.0),
    ("F2", 2.0, 1.0, 1.5, 3.0, 5.0),
    ("F3", 2.0, 1.0, 1.5, 3.0, 5.0),
    ("F4", 2.0, 1.0, 1.5, 3.0, 5.0),
    ("F5", 2.0, 1.0, 1.5, 3.0, 5.0),
    ("F6", 2.0, 1.0, 1.5, 3.0, 5.0),
    ("F7", 2.0, 1.0, 1.5, 3.0, 5.0),
    ("F8", 2.0, 1.0, 1.5, 3.0, 5.0),
    ("Clear", 3.0, 1.2, 0.0, 0.0, 5.0),
    ("NIR", 2.5, 1.0, 1.5, 3.0, 5.0),
]

# The example window: the dark ("IR") ink printed on a phone's front glass over an ambient
# light sensor. It looks black (a few per cent in the visible) and passes most of the near
# infrared, the edge between near 780 nm. A model of the kind, not of any product:
#   T(λ) = T_VIS + (T_NIR − T_VIS) / (1 + exp(−(λ − EDGE) / WIDTH))
WINDOW_T_VIS = 0.05
WINDOW_T_NIR = 0.85
WINDOW_EDGE_NM = 780.0
WINDOW_WIDTH_NM = 30.0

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


def visible_filter(nm, name, peak, fwhm):
    leak, leak_peak, leak_fwhm = LEAKS[name]
    return gaussian(nm, peak, fwhm) + leak * gaussian(nm, leak_peak, leak_fwhm)


def rows():
    wavelengths = range(FIRST_NM, LAST_NM + 1)
    si_peak = max(silicon_unscaled(nm) for nm in wavelengths)
    for nm in wavelengths:
        si = silicon_unscaled(nm) / si_peak
        values = [visible_filter(nm, name, peak, fwhm) * si for name, peak, fwhm in FILTERS]
        values.append(CLEAR_APERTURE * si)
        values.append(gaussian(nm, NIR[1], NIR[2]) * si)
        yield nm, values


def render_responsivity():
    lines = ["wavelength_nm," + ",".join(COLUMNS)]
    for nm, values in rows():
        lines.append(str(nm) + "," + ",".join("%.6g" % v for v in values))
    return "\n".join(lines) + "\n"


def render_channels():
    lines = [
        "# Modelled AS7341 channel parameters, written by tools/gen_sensor_model.py "
        "(data/sensor/README.md).",
        "channel,dark_counts,read_noise_counts,peak_sigma_nm,width_sigma_percent,"
        "sensitivity_sigma_percent",
    ]
    for row in CHANNEL_PARAMETERS:
        lines.append(row[0] + "," + ",".join("%g" % v for v in row[1:]))
    return "\n".join(lines) + "\n"


def window_transmission(nm):
    return WINDOW_T_VIS + (WINDOW_T_NIR - WINDOW_T_VIS) / (
        1.0 + math.exp(-(nm - WINDOW_EDGE_NM) / WINDOW_WIDTH_NM))


def render_window():
    lines = ["wavelength_nm,transmission"]
    for nm in range(FIRST_NM, LAST_NM + 1):
        lines.append("%d,%.6g" % (nm, window_transmission(nm)))
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="compare the committed CSV instead of writing it")
    args = parser.parse_args()
    outputs = [(RESPONSIVITY, render_responsivity()), (CHANNELS, render_channels()),
               (WINDOW, render_window())]
    if args.check:
        status = 0
        for path, text in outputs:
            if not path.exists() or path.read_bytes() != text.encode("utf-8"):
                print(f"{path.relative_to(ROOT)} differs from what {Path(__file__).name} "
                      "writes", file=sys.stderr)
                status = 1
        return status
    SENSOR_DIR.mkdir(parents=True, exist_ok=True)
    for path, text in outputs:
        # Whole or not at all: write beside, then rename over.
        temporary = path.with_name(path.name + ".tmp")
        temporary.write_bytes(text.encode("utf-8"))
        temporary.replace(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
