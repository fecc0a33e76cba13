#!/usr/bin/env python3
"""A calibration from start to end, in the order a notebook would take it:

1. simulate a training set: reference lights (Planckian, daylight, CIE fluorescent and LED
   tables) at several illuminances, the counts the modelled AS7341 reports for them;
2. fit a calibration to it, with two masks;
3. evaluate it on other lights: lux and CCT errors against the truth;
4. plot a reconstructed spectrum against the true one (when matplotlib is installed).

    calibration_walkthrough.py [OUT_DIR]     (default: a temporary folder)
"""

import os
import sys
import tempfile

import numpy as np

import speclight

ATIME, ASTEP = 100, 999


def lights(sources, luxes):
    return [(s, lux) for s in sources for lux in luxes]


def simulate_set(pairs, seed):
    """Spectra (W/m²/nm) and counts (automatic gain, shot noise) for (source, lux) pairs."""
    base = os.path.join(speclight.data_dir(), "illuminants")
    spectra = np.stack([speclight.light_source(s, lux=lux, base_dir=base) for s, lux in pairs])
    gains, counts = [], []
    for k, s in enumerate(spectra):
        # The gain the automatic choice takes goes with the counts, for the library's
        # normalisation.
        c, gain = speclight.simulate(None, s, gain="auto", atime=ATIME, astep=ASTEP,
                                     noise_seed=seed + k, return_gain=True)
        counts.append(c)
        gains.append(gain)
    return spectra, np.stack(counts), np.array(gains)


def main(out_dir):
    training_lights = lights([f"planck:{t}" for t in range(2000, 7001, 500)] +
                             [f"daylight:{t}" for t in (5000, 6500, 8000, 10000)] +
                             ["file:F2.csv", "file:F11.csv", "file:LED-B1.csv"],
                             (50, 500, 2000))
    spectra, counts, gains = simulate_set(training_lights, seed=1)
    print(f"1. simulated {len(spectra)} training samples")

    masks = {"names": ["A", "D65", "F11"], "types": ["incandescent", "daylight", "fluorescent"],
             "cct_k": [2856.0, 6504.0, 4000.0],
             "spectra": np.stack([speclight.light_source(s, base_dir=os.path.join(
                 speclight.data_dir(), "illuminants")) for s in
                 ("planck:2856", "daylight:D65", "file:F11.csv")])}
    mask_spectra, mask_counts, mask_gains = simulate_set(
        [("planck:2856", 500), ("daylight:D65", 500), ("file:F11.csv", 500)], seed=99)
    masks.update(spectra=mask_spectra, counts=mask_counts, gain=mask_gains, atime=ATIME,
                 astep=ASTEP)
    path = os.path.join(out_dir, "AS7341_walkthrough.xml")
    fit = speclight.fit({"spectra": spectra, "counts": counts, "gain": gains, "atime": ATIME,
                         "astep": ASTEP}, masks, out=path, name="walkthrough")
    print(f"2. fitted {path} (lux scale {fit.lux_scale:.4g})")

    cal = speclight.Calibration(path)
    test_lights = lights(["planck:3300", "daylight:5500", "file:F7.csv", "file:LED-B4.csv"],
                         (100, 1000))
    test_spectra, test_counts, test_gains = simulate_set(test_lights, seed=1000)
    m = cal.measure(test_counts, gain=test_gains)
    # The truth as `speclight evaluate` takes it: the spectra's illuminance, and the
    # temperature of the nearest point of the Planckian locus (reference_cct), against
    # which the library's CCT, one mired low by design, is compared.
    true_lux = speclight.color_values(test_spectra)["lux"]
    true_cct, _ = speclight.reference_cct(test_spectra)
    lux_error = 100 * (m.lux / true_lux - 1)
    cct_error = 100 * (m.cct / true_cct - 1)
    print("3. evaluation on lights outside the training set:")
    for (source, lux), le, ce, name in zip(test_lights, lux_error, cct_error, m.mask_name):
        print(f"   {source:16s} {lux:6.0f} lx  lux {le:+6.2f} %  CCT {ce:+6.2f} %  mask {name}")

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("4. matplotlib is not installed: no plot")
        return 0
    reconstructed = cal.spectrum(test_counts[1], gain=test_gains[1])
    fig, ax = plt.subplots()
    ax.plot(speclight.WAVELENGTHS, test_spectra[1], label="truth")
    ax.plot(speclight.WAVELENGTHS, reconstructed, label="reconstructed")
    ax.set_xlabel("wavelength (nm)")
    ax.set_ylabel("spectral irradiance (W/m²/nm)")
    ax.legend()
    figure = os.path.join(out_dir, "reconstruction.png")
    fig.savefig(figure)
    print(f"4. plotted {figure}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) > 1:
        os.makedirs(sys.argv[1], exist_ok=True)
        sys.exit(main(sys.argv[1]))
    with tempfile.TemporaryDirectory() as folder:
        sys.exit(main(folder))
