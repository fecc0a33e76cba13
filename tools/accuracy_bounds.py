#!/usr/bin/env python3
"""How far any calibration of the library's form could go on the bundled example's lights:
two bounds that tools/README.md ("The bundled example") quotes beside the example's own
figures. Not run in CI (a few minutes); needs Debian's numpy and scipy
(apt install python3-numpy python3-scipy) and the project's Python package.

    PYTHONPATH=build/dev/python /usr/bin/python3 tools/accuracy_bounds.py trim \\
        build/dev/tools/speclight/speclight [--units N] [--learn-units M]
    PYTHONPATH=build/dev/python /usr/bin/python3 tools/accuracy_bounds.py colour \\
        build/dev/tools/speclight/speclight

trim: a production trim may set only the ten white-balance factors (and the illuminance
    coefficient, which leaves the CCT alone). For units 1..N of the lot that
    tools/evaluate_lot.sh draws (default 30), on the held-out lights of
    data/samples/example_lights.csv, noise-free, it prints the median and 95th percentile
    CCT and illuminance errors of the golden file on the nominal unit, untrimmed, trimmed
    by `speclight trim` under the example's reference light, and with the white balance
    fitted to each unit's own reading of every training light of the example (data/calibration/
    example_training_lights.csv): a full characterisation of each unit, more than any line
    measures, and so the most that a white-balance trim can reach. With --learn-units M,
    also a trim from the same one reading that has learned, from M other units
    characterised that way, how their full-knowledge factors follow from their one-light
    ones (least squares of the logs): the most a statistical one-light trim can take from
    the units' spread.

colour: every quantity the library reports is a function of the ten channel values through
    the matrix, the white balance and the crosstalk correction, which together give XYZ as
    a linear map of the channel values plus (with the crosstalk) a term in NIR / Clear
    times a linear map of them. The bound searches that whole family, and the superset in
    which the crosstalk term is any 3 x 10 matrix times NIR / Clear, for maps fitted to
    the 90 test lights of data/lights/test_lights.csv THEMSELVES (which no calibration
    fitted on other lights can beat), and prints what each search reaches of the colour
    targets of tools/README.md: every red-green-blue mix within 4 % CCT and 3 %
    illuminance, and for the 72 white lights a median CCT error within 0.5 % and the worst
    Δu′v′ within 0.003.
"""

import argparse
import csv
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from scipy.optimize import least_squares

import speclight as sl

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOLDEN = os.path.join(ROOT, "data", "calibration", "AS7341_example.xml")
CHANNELS = ["F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "NIR", "Clear"]


def read_rows(path):
    rows = [r for r in csv.reader(open(path, newline="")) if r and not r[0].startswith("#")]
    header = rows[0]
    return [dict(zip(header, r)) for r in rows[1:]]


def counts_and_gains(rows):
    counts = np.array([[int(r[c]) for c in CHANNELS] for r in rows], dtype=np.uint32)
    return counts, np.array([int(r["gain"]) for r in rows])


def tristimulus(spectra):
    cv = sl.color_values(np.asarray(spectra, dtype=np.float64))
    return np.stack([np.asarray(cv[k], dtype=np.float64) for k in "XYZ"], axis=-1)


def upvp(xyz):
    d = xyz[:, 0] + 15 * xyz[:, 1] + 3 * xyz[:, 2]
    return np.stack([4 * xyz[:, 0] / d, 9 * xyz[:, 1] / d], axis=1)


def cct_error_percent(xyz, true_cct):
    cct = np.asarray(sl.cct_duv(xyz[:, 0], xyz[:, 1], xyz[:, 2])[0])
    return 100 * (cct - true_cct) / true_cct


def run(speclight, *args):
    subprocess.run([speclight, *args], check=True, stdout=subprocess.DEVNULL)


# ---------------------------------------------------------------------------------------
# trim


class Golden:
    """The golden file's matrix as XYZ per channel: with the white balance w, a sample's XYZ
    is Q (w * b'), b' its channel values after the crosstalk correction (which the white
    balance does not enter). b' comes from the library itself: the file's white balance is
    1, so its reconstruction is M b', and M has full column rank."""

    def __init__(self, path):
        self.text = open(path).read()
        cal = sl.load_calibration(path)
        self.cal = cal
        self.matrix = np.asarray(cal.calibration_matrix, dtype=np.float64).reshape(621, 10)
        if not np.all(np.asarray(cal.white_balance_data) == 1):
            raise SystemExit(f"{path}: the bound expects a golden file with white balance 1")
        self.q = tristimulus(self.matrix.T.copy()).T  # 3 x 10

    def corrected(self, counts, gains):
        spectra = np.asarray(self.cal.spectrum(counts, gains), dtype=np.float64)
        return np.linalg.lstsq(self.matrix, spectra.T, rcond=None)[0].T

    def with_white_balance(self, wb, path):
        text = re.sub(r"<white_balance_data>[^<]*</white_balance_data>",
                      "<white_balance_data>" + ",".join(f"{v:.9g}" for v in wb) +
                      "</white_balance_data>", self.text)
        with open(path, "w") as f:
            f.write(text)
        return sl.load_calibration(path)


def measured_errors(cal, rows):
    """The CCT and illuminance errors (per cent) of the samples measured with cal."""
    counts, gains = counts_and_gains(rows)
    m = cal.measure(counts, gains).to_dict()
    errors = []
    for measured, true in (("cct", "true_cct_K"), ("lux", "true_lux")):
        t = np.array([float(r[true]) for r in rows])
        errors.append(100 * (np.asarray(m[measured]) - t) / t)
    return np.array(errors)  # 2 x samples: CCT, illuminance


# The full-knowledge fit weighs a light's Δu′ and Δv′ by 1000 and its relative error in Y
# by these: 10 is the weight `speclight trim` gives Y among several references; the larger
# ones trade CCT for illuminance, to show what the ten factors can do for both at once.
FULL_KNOWLEDGE_Y_WEIGHTS = (10, 200, 1000)


def full_knowledge_white_balance(golden, training_dir, y_weight=10):
    """The ten factors that bring the unit's XYZ of every training light closest to the
    truth: chromaticity (u', v') and illuminance, each light by its training weight."""
    rows = read_rows(os.path.join(training_dir, "training.csv"))
    counts, gains = counts_and_gains(rows)
    weights = np.sqrt(np.array([float(r.get("weight") or 1) for r in rows]))
    spectra = []
    for r in rows:
        table = np.loadtxt(os.path.join(training_dir, r["spectrum"]), delimiter=",",
                           skiprows=1)
        s = np.zeros(621)
        s[(table[:, 0] - 380).astype(int)] = table[:, 1]
        spectra.append(s)
    truth = tristimulus(np.array(spectra))
    b = golden.corrected(counts, gains)

    def residuals(wb):
        xyz = (b * wb) @ golden.q.T
        return (weights[:, None] * np.concatenate(
            [1000 * (upvp(xyz) - upvp(truth)), y_weight * (xyz[:, 1:2] / truth[:, 1:2] - 1)],
            axis=1)).ravel()

    return least_squares(residuals, np.ones(10)).x


def unit_trims(speclight, work, seed, reference, reference_source, lists):
    """Unit `seed` of the lot: its file trimmed by `speclight trim` under the reference
    light, and the white balance fitted on its reading of every training light."""
    unit = f"{work}/unit_{seed}"
    os.mkdir(unit)
    options = ["--unit-seed", str(seed)]
    run(speclight, "make-samples", "--lights", reference, *options,
        "--out", f"{unit}/reference.csv")
    run(speclight, "trim", "--calibration", GOLDEN, "--reference-counts",
        f"{unit}/reference.csv", "--reference", reference_source,
        "--out", f"{unit}/trimmed.xml")
    run(speclight, "make-training", *lists, *options, "--out", f"{unit}/training")
    return unit, sl.load_calibration(f"{unit}/trimmed.xml")


def trim_bound(speclight, units, learn_units):
    golden = Golden(GOLDEN)
    lights = os.path.join(ROOT, "data", "samples", "example_lights.csv")
    reference = os.path.join(ROOT, "data", "calibration", "unit_example",
                             "reference_light.csv")
    reference_source = read_rows(reference)[0]["source"]
    lists = ["--lights", os.path.join(ROOT, "data", "calibration", "example_training_lights.csv"),
             "--mask-lights", os.path.join(ROOT, "data", "calibration", "example_mask_lights.csv")]
    keys = ["nominal", "untrimmed", "trimmed", "learned"]
    keys += [("full", w) for w in FULL_KNOWLEDGE_Y_WEIGHTS]
    errors = {k: np.empty((2, 0)) for k in keys}
    with tempfile.TemporaryDirectory() as work:
        # The learned trim: over other drawn units (seeds from 2001, which no lot draws),
        # the least-squares map from the log of the factors that one reference light gives
        # (`speclight trim`) to the log of those that every training light gives; what a
        # line could do with a sample of fully characterised units to learn from.
        learned = None
        if learn_units > 0:
            one_light, every_light = [], []
            for seed in range(2001, 2001 + learn_units):
                unit, trimmed = unit_trims(speclight, work, seed, reference, reference_source,
                                           lists)
                one_light.append(np.log(np.asarray(trimmed.white_balance_data, dtype=float)))
                every_light.append(np.log(full_knowledge_white_balance(golden,
                                                                       f"{unit}/training")))
            x = np.hstack([np.array(one_light), np.ones((learn_units, 1))])
            learned = np.linalg.lstsq(x, np.array(every_light), rcond=None)[0]

        run(speclight, "make-samples", "--lights", lights, "--out", f"{work}/nominal.csv")
        errors["nominal"] = measured_errors(golden.cal, read_rows(f"{work}/nominal.csv"))
        for k in range(1, units + 1):
            unit, trimmed = unit_trims(speclight, work, k, reference, reference_source, lists)
            run(speclight, "make-samples", "--lights", lights, "--unit-seed", str(k),
                "--out", f"{unit}/samples.csv")
            samples = read_rows(f"{unit}/samples.csv")

            def record(key, cal):
                errors[key] = np.hstack([errors[key], measured_errors(cal, samples)])

            record("untrimmed", golden.cal)
            record("trimmed", trimmed)
            for w in FULL_KNOWLEDGE_Y_WEIGHTS:
                wb = full_knowledge_white_balance(golden, f"{unit}/training", w)
                record(("full", w), golden.with_white_balance(wb, f"{unit}/full.xml"))
            if learned is not None:
                x = np.append(np.log(np.asarray(trimmed.white_balance_data, dtype=float)), 1)
                record("learned",
                       golden.with_white_balance(np.exp(x @ learned), f"{unit}/learned.xml"))
    rows = [("the golden unit itself (nominal model)", "nominal"),
            ("the lot, untrimmed", "untrimmed"),
            (f"the lot, trimmed under {reference_source} (speclight trim)", "trimmed")]
    if learned is not None:
        rows.append((f"the lot, trimmed under {reference_source} as learned from "
                     f"{learn_units} characterised units", "learned"))
    rows += [(f"the lot, white balance fitted on every training light (Y weight {w})",
              ("full", w)) for w in FULL_KNOWLEDGE_Y_WEIGHTS]
    print(f"Errors on the held-out lights of data/samples/example_lights.csv, units 1..{units}:")
    print("| units | CCT error % median | CCT error % p95 | lux error % median | lux error % p95 |")
    print("|---|---|---|---|---|")
    for label, key in rows:
        e = np.abs(errors[key])
        print(f"| {label} | {np.median(e[0]):.2f} | {np.percentile(e[0], 95):.2f} |"
              f" {np.median(e[1]):.2f} | {np.percentile(e[1], 95):.2f} |")
    golden_median = np.median(np.abs(errors["nominal"]), axis=1)
    print(f"| 1.3 x the golden unit's median | {1.3 * golden_median[0]:.2f} | |"
          f" {1.3 * golden_median[1]:.2f} | |")


# ---------------------------------------------------------------------------------------
# colour


def channel_values(rows):
    # The library's gain normalisation of the counts (count / (gain factor x 250)), the
    # input of the crosstalk correction and of the matrix.
    counts, gains = counts_and_gains(rows)
    factor = 0.5 * np.power(2.0, gains)
    return counts / (factor * 250 + 1e-6)[:, None]


def colour_bound(speclight):
    with tempfile.TemporaryDirectory() as work:
        lights = os.path.join(ROOT, "data", "lights", "test_lights.csv")
        run(speclight, "make-samples", "--lights", lights, "--out", f"{work}/test.csv")
        rows = read_rows(f"{work}/test.csv")
        spectra = np.array([sl.light_source(r["source"], float(r["true_lux"]), work)
                            for r in rows])
    truth = tristimulus(spectra)
    true_cct = np.array([float(r["true_cct_K"]) for r in rows])
    family = np.array([r["family"] for r in rows])
    white = np.array(["rgb" not in f for f in family])
    rgb = family == "rgb_led"
    b = channel_values(rows)
    print(f"{len(rows)} test lights: {white.sum()} white, {rgb.sum()} red-green-blue mixes;"
          " maps fitted to these lights themselves")
    print()
    print("| map | search | mixes within 4 % CCT | within 3 % lux | white CCT median |"
          " white lux median | white Δu′v′ worst |")
    print("|---|---|---|---|---|---|---|")
    for superset in (False, True):
        features = np.concatenate([b, b * (b[:, 8] / (b[:, 9] + 1e-6))[:, None]], axis=1) \
            if superset else b
        nf = features.shape[1]
        kind = "A b + (NIR/Clear) B b" if superset else "A b"

        def errors(p):
            xyz = features @ p.reshape(3, nf).T
            return (cct_error_percent(xyz, true_cct), 100 * (xyz[:, 1] / truth[:, 1] - 1),
                    np.linalg.norm(upvp(xyz) - upvp(truth), axis=1))

        def show(search, p):
            c, lux, duv = errors(p)
            print(f"| {kind} | {search} | {np.sum(np.abs(c[rgb]) <= 4)} of {rgb.sum()} |"
                  f" {np.sum(np.abs(lux[rgb]) <= 3)} of {rgb.sum()} |"
                  f" {np.median(np.abs(c[white])):.2f} % | {np.median(np.abs(lux[white])):.2f} % |"
                  f" {duv[white].max():.4f} |")

        def least_squares_map(weights):
            # Least squares on the relative XYZ error, each light by its weight.
            w = np.sqrt(weights) / truth[:, 1]
            p = np.linalg.lstsq(features * w[:, None], truth * w[:, None], rcond=None)[0]
            return p.T.ravel()

        starts = []
        for w_rgb in (1, 10, 100):
            starts.append(least_squares_map(np.where(rgb, float(w_rgb), 1.0)))
            show(f"least squares, mixes weighed {w_rgb}", starts[-1])
        for pull in (0.03, 0.1, 0.3, 1.0):
            # The targets as penalties: an excess over a bound costs ten times its size in
            # units of the bound; the white lights' errors pull towards zero with `pull`.
            def residuals(p):
                c, lux, duv = errors(p)
                return np.concatenate([
                    10 * np.maximum(0, np.abs(c[rgb]) - 4) / 4,
                    10 * np.maximum(0, np.abs(lux[rgb]) - 3) / 3,
                    10 * np.maximum(0, duv[white] - 0.003) / 0.003,
                    pull * c[white] / 0.5, pull * lux[white] / 0.5, pull * duv[white] / 0.001])

            best = min((least_squares(residuals, p0, x_scale="jac", max_nfev=3000)
                        for p0 in starts), key=lambda r: r.cost)
            show(f"targets as penalties, white pull {pull}", best.x)
        # The white lights alone, their worst Δu′v′ brought down (a 16-norm: close to the
        # maximum, smooth enough for least squares): what the three-band lamps alone allow.
        p = least_squares_map(np.where(white, 1.0, 0.0))
        for power in (2, 4, 8, 16):
            p = least_squares(lambda q: (errors(q)[2][white] / 0.003) ** (power / 2), p,
                              x_scale="jac", max_nfev=3000).x
        # Chromaticity leaves the map's scale free: take the one that puts the white
        # lights' median illuminance error at zero.
        xyz = features @ p.reshape(3, nf).T
        p = p * np.median(truth[white, 1] / xyz[white, 1])
        show("white lights alone, worst Δu′v′", p)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("bound", choices=["trim", "colour"])
    parser.add_argument("speclight", help="the speclight command")
    parser.add_argument("--units", type=int, default=30, help="units of the lot (trim)")
    parser.add_argument("--learn-units", type=int, default=0,
                        help="characterised units that the learned trim learns from (trim; "
                             "default 0: no learned trim)")
    args = parser.parse_args()
    speclight = os.path.abspath(args.speclight)
    if args.bound == "trim":
        trim_bound(speclight, args.units, args.learn_units)
    else:
        colour_bound(speclight)


if __name__ == "__main__":
    sys.exit(main())
