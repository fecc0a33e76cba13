#!/usr/bin/env python3
"""Writes the light library of data/lights/: a training list and a separate test list of
lights that devices meet, and the spectrum files of the lights that are not a source text.

    python3 tools/gen_light_library.py           rewrite data/lights/ (lists and spectra)
    python3 tools/gen_light_library.py --check   compare the committed files, write nothing

The lists are light lists for `speclight make-training` and `speclight make-samples`
(columns name, source, type, family, lux, gain, cct_K). Planckian radiators and CIE
daylight are source texts (`planck:T`, `daylight:T`), which the tool evaluates; the CIE
fluorescent and LED illuminants are the files of data/illuminants/; every other light is
a spectrum file in data/lights/spectra/ (380..1000 nm at 1 nm, scaled to a peak of 1).

The LED spectra are a MODEL, not measurements (the physics, the parameter ranges and the
sources: data/lights/README.md):

- an LED die emits a band of photon energies around its band gap, close to a Gaussian in
  energy whose low-energy side is the broader one (band tails, phonon replicas); on the
  wavelength axis the density carries the Jacobian |dE/dλ| = hc/λ², which skews it to
  the red. A split Gaussian in energy with a skew factor models it.
- a phosphor (Ce3+ or Eu2+ in a garnet, nitride or oxide host) emits a broad 5d->4f band,
  modelled as one Gaussian in energy of the band's FWHM.
- a white LED is its die plus its phosphors. The amounts are what a manufacturer tunes to
  reach a colour point: here two of the weights are solved so that the mixture lands on a
  target chromaticity (CIE 1960 u, v of a CCT and Duv), the others are fixed ratios.
  One-phosphor LEDs can only move along the die-phosphor line; they take the point of that
  line nearest the target.

Mixtures of daylight with a lamp (a window beside a lamp) add the two spectra at given
shares of the illuminance, with CIE daylight computed as the tool computes it (CIE 015:
S0 + M1 S1 + M2 S2 from data/cie_daylight_components_10nm.csv, M1 and M2 rounded to
three decimals, linear interpolation to 1 nm, a Planckian tail of the same temperature
beyond 830 nm scaled to the mean over 791..830 nm).

Plain Python 3, no third-party modules. Numbers are written with 6 significant digits,
so the files are the same on every host.
"""

import argparse
import math
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DATA = ROOT / "data"
OUT = DATA / "lights"
SPECTRA = OUT / "spectra"

FIRST_NM = 380
LAST_NM = 1000
LAST_VISIBLE_NM = 780
NMS = list(range(FIRST_NM, LAST_NM + 1))
HC_EV_NM = 1239.841984  # h c in eV nm
C2 = 1.4388e-2  # second radiation constant, m K, as the tool uses it

TRAIN_LUX = 1000
TEST_LUX = 500


# ---- reference data --------------------------------------------------------------------

def read_csv(path):
    rows = []
    for line in path.read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        rows.append(line.split(","))
    return rows[0], rows[1:]


def load_cmf():
    _, rows = read_csv(DATA / "cie1931_2deg_1nm.csv")
    return [(float(r[1]), float(r[2]), float(r[3])) for r in rows]  # 380..780


CMF = load_cmf()


def load_daylight_components():
    _, rows = read_csv(DATA / "cie_daylight_components_10nm.csv")
    return [(int(r[0]), float(r[1]), float(r[2]), float(r[3])) for r in rows]


DAYLIGHT = load_daylight_components()


# ---- spectra (lists of 621 values, 380..1000 nm) ------------------------------------------

def planck_shape(nm, temp_k):
    m = nm * 1e-9
    return 1.0 / (m ** 5 * math.expm1(C2 / (m * temp_k)))


def planck(temp_k):
    at_560 = planck_shape(560.0, temp_k)
    return [planck_shape(nm, temp_k) / at_560 for nm in NMS]


def named_daylight_cct(name):
    return int(name[1:]) * 100.0 * 1.4388 / 1.4380


def daylight(cct_k):
    t = cct_k
    if t <= 7000.0:
        x = -4.6070e9 / t ** 3 + 2.9678e6 / t ** 2 + 0.09911e3 / t + 0.244063
    else:
        x = -2.0064e9 / t ** 3 + 1.9018e6 / t ** 2 + 0.24748e3 / t + 0.237040
    y = -3.000 * x * x + 2.870 * x - 0.275
    d = 0.0241 + 0.2562 * x - 0.7341 * y
    m1 = round((-1.3515 - 1.7703 * x + 5.9114 * y) / d, 3)
    m2 = round((0.0300 - 31.4424 * x + 30.0717 * y) / d, 3)
    first = DAYLIGHT[0][0]
    last = DAYLIGHT[-1][0]

    def value(i):
        _, s0, s1, s2 = DAYLIGHT[i]
        return s0 + m1 * s1 + m2 * s2

    out = []
    for nm in range(FIRST_NM, min(last, LAST_NM) + 1):
        index, rest = divmod(nm - first, 10)
        if rest == 0:
            out.append(value(index))
        else:
            f = rest / 10.0
            out.append(value(index) * (1.0 - f) + value(index + 1) * f)
    tail_from = min(last, LAST_NM) + 1
    day_sum = sum(out[tail_from - 40 - FIRST_NM:tail_from - FIRST_NM])
    planck_sum = sum(planck_shape(nm, cct_k) for nm in range(tail_from - 40, tail_from))
    scale = day_sum / planck_sum
    out.extend(planck_shape(nm, cct_k) * scale for nm in range(tail_from, LAST_NM + 1))
    return out


def read_illuminant(name):
    _, rows = read_csv(DATA / "illuminants" / (name + ".csv"))
    values = dict((int(r[0]), float(r[1])) for r in rows)
    return [values.get(nm, 0.0) for nm in NMS]


def energy_band(peak_nm, fwhm_nm, skew=0.0):
    """A band that is a (split) Gaussian in photon energy, as a density per nanometre.

    The FWHM is given in wavelength at the peak and converted to energy there
    (ΔE = hc Δλ / λ²). skew > 0 widens the low-energy (long-wavelength) side by (1 + skew)
    and narrows the other by (1 - skew)."""
    e0 = HC_EV_NM / peak_nm
    sigma = HC_EV_NM * fwhm_nm / peak_nm ** 2 / (2.0 * math.sqrt(2.0 * math.log(2.0)))
    low = sigma * (1.0 + skew)
    high = sigma * (1.0 - skew)
    out = []
    for nm in NMS:
        e = HC_EV_NM / nm
        s = low if e < e0 else high
        out.append(math.exp(-0.5 * ((e - e0) / s) ** 2) * HC_EV_NM / (nm * nm))
    return out


def die(peak_nm, fwhm_nm):
    # InGaN dies: a slightly longer low-energy tail.
    return energy_band(peak_nm, fwhm_nm, 0.15)


def phosphor(peak_nm, fwhm_nm):
    return energy_band(peak_nm, fwhm_nm)


def add(*weighted):
    out = [0.0] * len(NMS)
    for weight, spectrum in weighted:
        for k, v in enumerate(spectrum):
            out[k] += weight * v
    return out


# ---- colorimetry ---------------------------------------------------------------------

def xyz(spectrum):
    x = y = z = 0.0
    for k, (xb, yb, zb) in enumerate(CMF):
        v = spectrum[k]
        x += xb * v
        y += yb * v
        z += zb * v
    return x, y, z


def illuminance(spectrum):
    """Proportional to the illuminance: Σ ȳ E over 380..780 nm."""
    return xyz(spectrum)[1]


def uv_of(t):
    x, y, z = t
    d = x + 15.0 * y + 3.0 * z
    return 4.0 * x / d, 6.0 * y / d


def locus_uv(temp_k):
    return uv_of(xyz(planck(temp_k)))


def target_uv(temp_k, duv):
    """The point at distance duv from the Planckian locus at temp_k, along the normal
    (positive above the locus, towards green)."""
    u0, v0 = locus_uv(temp_k)
    u1, v1 = locus_uv(temp_k * 1.001)
    du, dv = u1 - u0, v1 - v0
    norm = math.hypot(du, dv)
    nu, nv = -dv / norm, du / norm
    if nv < 0.0:
        nu, nv = -nu, -nv
    return u0 + duv * nu, v0 + duv * nv


LOCUS_MIRED = list(range(40, 701, 2))
LOCUS = [locus_uv(1e6 / m) for m in LOCUS_MIRED]


def cct_duv(spectrum):
    """Nearest point of the Planckian locus in (u, v): CCT and signed Duv."""
    u, v = uv_of(xyz(spectrum))

    def dist2(m):
        lu, lv = locus_uv(1e6 / m)
        return (u - lu) ** 2 + (v - lv) ** 2

    best = min(range(len(LOCUS)),
               key=lambda i: (u - LOCUS[i][0]) ** 2 + (v - LOCUS[i][1]) ** 2)
    a = LOCUS_MIRED[max(best - 1, 0)]
    b = LOCUS_MIRED[min(best + 1, len(LOCUS) - 1)]
    r = (math.sqrt(5.0) - 1.0) / 2.0
    while b - a > 1e-4:
        c, e = b - r * (b - a), a + r * (b - a)
        if dist2(c) < dist2(e):
            b = e
        else:
            a = c
    m = (a + b) / 2.0
    lu, lv = locus_uv(1e6 / m)
    duv = math.hypot(u - lu, v - lv)
    return 1e6 / m, duv if v >= lv else -duv


def solve_two(fixed, free_a, free_b, temp_k, duv):
    """Weights of free_a and free_b so that fixed + wa free_a + wb free_b has the target
    chromaticity, or None when one of them would be negative. fixed is a list of
    (weight, spectrum)."""
    ut, vt = target_uv(temp_k, duv)

    def coefficients(spectrum):
        x, y, z = xyz(spectrum)
        d = x + 15.0 * y + 3.0 * z
        return 4.0 * x - ut * d, 6.0 * y - vt * d

    fa = fb = 0.0
    for weight, spectrum in fixed:
        a, b = coefficients(spectrum)
        fa += weight * a
        fb += weight * b
    a1, b1 = coefficients(free_a)
    a2, b2 = coefficients(free_b)
    det = a1 * b2 - a2 * b1
    if det == 0.0:
        return None
    wa = (-fa * b2 + fb * a2) / det
    wb = (-a1 * fb + b1 * fa) / det
    if wa <= 0.0 or wb <= 0.0:
        return None
    return add(*fixed, (wa, free_a), (wb, free_b))


def nearest_on_line(blue, yellow, temp_k):
    """One-phosphor LED: the mixture of die and phosphor nearest the locus point at
    temp_k (the mixtures lie on the straight line between the two in (u, v))."""
    xb, yb, zb = xyz(blue)
    xp, yp, zp = xyz(yellow)
    db = xb + 15.0 * yb + 3.0 * zb
    dp = xp + 15.0 * yp + 3.0 * zp
    ub, vb = uv_of((xb, yb, zb))
    up, vp = uv_of((xp, yp, zp))
    ut, vt = locus_uv(temp_k)
    s = ((ut - ub) * (up - ub) + (vt - vb) * (vp - vb)) / ((up - ub) ** 2 + (vp - vb) ** 2)
    if not 0.0 < s < 1.0:
        return None
    # s is the phosphor's share of the denominator-weighted mixture.
    w_blue = dp * (1.0 - s) / (s * db)
    return add((w_blue, blue), (1.0, yellow))


# ---- the library -----------------------------------------------------------------------

class Library:
    def __init__(self):
        self.lights = {"training": [], "test": []}
        self.files = {}  # file name -> text

    def add_source(self, split, name, source, kind, family, cct=None):
        self.lights[split].append((name, source, kind, family, cct))

    def add_spectrum(self, split, name, spectrum, kind, family, max_abs_duv=0.02):
        cct, duv = cct_duv(spectrum)
        if abs(duv) > max_abs_duv:
            return False
        peak = max(spectrum)
        lines = ["wavelength_nm,value"]
        for nm, v in zip(NMS, spectrum):
            r = v / peak
            lines.append("%d,%s" % (nm, "0" if r < 1e-9 else "%.6g" % r))
        self.files[name + ".csv"] = "\n".join(lines) + "\n"
        self.add_source(split, name, "file:spectra/" + name + ".csv", kind, family, cct)
        return True

    def render_list(self, split, header):
        lux = TRAIN_LUX if split == "training" else TEST_LUX
        out = ["# " + line if line else "#" for line in header]
        out.append("name,source,type,family,lux,gain,cct_K")
        for name, source, kind, family, cct in self.lights[split]:
            out.append("%s,%s,%s,%s,%d,auto,%s" % (name, source, kind, family, lux,
                                                   "" if cct is None else "%.0f" % cct))
        return "\n".join(out) + "\n"


def tag(value):
    return ("%g" % value).replace(".", "p").replace("-", "m")


def planckians(lib):
    for t in range(2000, 10001, 500):
        lib.add_source("training", "planck_%d" % t, "planck:%d" % t, "incandescent", "planck", t)
    for t in (2230, 2450, 2700, 2856, 3100, 3300, 3650, 4200, 5300, 6800, 8350):
        lib.add_source("test", "planck_%d" % t, "planck:%d" % t, "incandescent", "planck", t)


def daylights(lib):
    # 5000 K and 6500 K stay out of training: D50 and D65 are masks and held-out cases.
    for t in (4000, 4500, 6000, 7000, 8000, 9000, 10000, 11000, 12000, 13000, 14000, 15000,
              17000, 20000, 25000):
        lib.add_source("training", "daylight_%d" % t, "daylight:%d" % t, "daylight",
                       "daylight", t)
    for name in ("D50", "D55", "D65", "D75"):
        lib.add_source("test", "daylight_" + name, "daylight:" + name, "daylight", "daylight",
                       named_daylight_cct(name))
    for t in (4250, 5750, 9500, 16000):
        lib.add_source("test", "daylight_%d" % t, "daylight:%d" % t, "daylight", "daylight", t)


# The CIE tables: the masks' F2, F7, F11, LED-B1, LED-B4 and the example's held-out F3, F9,
# LED-B3 are test cases only.
CIE_TRAINING = ["F1", "F4", "F5", "F6", "F8", "F10", "F12",
                "LED-B2", "LED-B5", "LED-BH1", "LED-RGB1", "LED-V1", "LED-V2"]
CIE_TEST = ["F2", "F3", "F7", "F9", "F11", "LED-B1", "LED-B3", "LED-B4"]


def cie_tables(lib):
    for split, names in (("training", CIE_TRAINING), ("test", CIE_TEST)):
        for name in names:
            kind = "fluorescent" if name.startswith("F") else "led"
            family = "cie_fluorescent" if name.startswith("F") else "cie_led"
            lib.add_source(split, "cie_" + name, "file:../illuminants/%s.csv" % name, kind,
                           family)


def shuffled(items, seed):
    """items in an order fixed by `seed`: Fisher-Yates with a 64-bit linear congruential
    generator written out here, so that every Python gives the same order."""
    items = list(items)
    state = seed
    for i in range(len(items) - 1, 0, -1):
        state = (state * 6364136223846793005 + 1442695040888963407) % 2 ** 64
        j = (state >> 33) % (i + 1)
        items[i], items[j] = items[j], items[i]
    return items


def take(lib, count, seed, candidates, make):
    """Adds lights from the candidates (parameter tuples, in an order fixed by seed) until
    `count` of them are in range; make(params) adds one and says whether it could."""
    added = 0
    for params in shuffled(candidates, seed):
        if added == count:
            break
        if make(*params):
            added += 1
    if added < count:
        raise SystemExit("only %d of %d lights for seed %d" % (added, count, seed))


def product(*lists):
    out = [()]
    for values in lists:
        out = [prefix + (v,) for prefix in out for v in values]
    return out


def one_phosphor(lib, split, count, seed, dies, phosphors, temps):
    def make(d, phosphor_band, t):
        pp, pw = phosphor_band
        spectrum = nearest_on_line(die(d, 20.0), phosphor(pp, pw), t)
        return spectrum is not None and lib.add_spectrum(
            split, "pc1_%d_%d_%d" % (d, pp, t), spectrum, "led", "pc_led_1phosphor",
            max_abs_duv=0.012)
    take(lib, count, seed, product(dies, phosphors, temps), make)


def two_phosphor(lib, split, count, seed, dies, greens, reds, points):
    def make(d, green, red, point):
        (gp, gw), (rp, rw), (t, duv) = green, red, point
        spectrum = solve_two([(1.0, phosphor(gp, gw))], die(d, 20.0), phosphor(rp, rw), t, duv)
        return spectrum is not None and lib.add_spectrum(
            split, "pc2_%d_%d_%d_%d_%s" % (d, gp, rp, t, tag(duv * 1000)), spectrum, "led",
            "pc_led_2phosphor")
    take(lib, count, seed, product(dies, greens, reds, points), make)


def high_cri(lib, split, count, seed, dies, greens, reds, points):
    # Three phosphors: a green LuAG-like band (fixed 1), an orange band (fixed 0.35) that
    # fills the gap, a deep red nitride band; die and red solved.
    def make(d, gp, rp, point):
        t, duv = point
        fixed = [(1.0, phosphor(gp, 100.0)), (0.35, phosphor(600.0, 90.0))]
        spectrum = solve_two(fixed, die(d, 20.0), phosphor(rp, 90.0), t, duv)
        return spectrum is not None and lib.add_spectrum(
            split, "hicri_%d_%d_%d_%d_%s" % (d, gp, rp, t, tag(duv * 1000)), spectrum, "led",
            "high_cri_led")
    take(lib, count, seed, product(dies, greens, reds, points), make)


def violet_pumped(lib, split, count, seed, dies, blues, reds, points):
    # Violet die (leaking 0.15 of the green band's weight), blue, green and red phosphors;
    # blue and red solved.
    def make(d, bp, rp, point):
        t, duv = point
        fixed = [(0.15, die(d, 14.0)), (1.0, phosphor(530.0, 95.0))]
        spectrum = solve_two(fixed, phosphor(bp, 55.0), phosphor(rp, 90.0), t, duv)
        return spectrum is not None and lib.add_spectrum(
            split, "violet_%d_%d_%d_%d_%s" % (d, bp, rp, t, tag(duv * 1000)), spectrum, "led",
            "violet_led")
    take(lib, count, seed, product(dies, blues, reds, points), make)


def rgb(lib, split, count, seed, blues, greens, reds, points, white=None):
    # Narrow-band dies: InGaN blue and green (green the broader), AlInGaP red (narrow).
    family = "rgbw_led" if white else "rgb_led"
    prefix = "rgbw" if white else "rgb"

    def make(b, g, r, point):
        t, duv = point
        fixed = [(1.0, die(g, 34.0))]
        if white:
            fixed.append((white[0], white[1]))
        spectrum = solve_two(fixed, die(b, 22.0), energy_band(r, 18.0), t, duv)
        return spectrum is not None and lib.add_spectrum(
            split, "%s_%d_%d_%d_%d_%s" % (prefix, b, g, r, t, tag(duv * 1000)), spectrum, "led",
            family, max_abs_duv=0.03)
    take(lib, count, seed, product(blues, greens, reds, points), make)


def mixtures(lib, split, daylight_temps, shares, lamps):
    """Daylight through a window beside a lamp: shares are the daylight's part of the
    illuminance. Every combination."""
    for dt, share, (lamp_name, lamp_family, lamp) in product(daylight_temps, shares, lamps):
        day = daylight(dt)
        spectrum = add((share / illuminance(day), day), ((1.0 - share) / illuminance(lamp), lamp))
        lib.add_spectrum(split, "mix_D%d_%d_%s" % (dt // 100, round(share * 100), lamp_name),
                         spectrum, "mixed", "daylight_mix_" + lamp_family, max_abs_duv=0.05)


def build():
    lib = Library()
    planckians(lib)
    daylights(lib)
    cie_tables(lib)

    # One-phosphor (YAG-like) cool and neutral whites.
    one_phosphor(lib, "training", 12, 11, (440, 447, 455, 462),
                 ((565, 120), (575, 125), (585, 125)), (4000, 5000, 6000, 7000))
    one_phosphor(lib, "test", 6, 12, (444, 451, 458, 465), ((570, 122), (580, 125)),
                 (4500, 5700, 6500))
    # Two-phosphor warm and neutral whites.
    two_phosphor(lib, "training", 36, 21, (440, 448, 456, 464),
                 ((535, 95), (550, 105), (560, 110)), ((615, 80), (630, 85), (650, 90)),
                 [(t, d) for t in (2200, 2700, 3000, 3500, 4000, 5000, 6500)
                  for d in (-0.002, 0.0, 0.004)])
    two_phosphor(lib, "test", 12, 22, (444, 452, 460), ((540, 100), (555, 108)),
                 ((622, 82), (640, 88)),
                 [(t, d) for t in (2400, 2850, 3200, 3800, 4500, 5600) for d in (-0.001, 0.002)])
    high_cri(lib, "training", 16, 31, (445, 452, 460), (515, 525), (640, 655),
             [(t, d) for t in (2700, 3000, 4000, 5000, 6500) for d in (-0.002, 0.002)])
    high_cri(lib, "test", 6, 32, (448, 456), (520, 530), (648, 660),
             [(t, 0.0) for t in (2900, 3500, 4500, 5700)])
    violet_pumped(lib, "training", 14, 41, (405, 412, 420), (450, 460), (625, 645),
                  [(t, d) for t in (2700, 3000, 4000, 5000, 6500) for d in (-0.002, 0.002)])
    violet_pumped(lib, "test", 5, 42, (408, 416), (455,), (635,),
                  [(t, 0.0) for t in (2850, 3500, 4500, 5700)])
    rgb(lib, "training", 30, 51, (450, 460, 470), (515, 525, 535), (615, 625, 635),
        [(t, d) for t in (2700, 3500, 4500, 6000, 8000)
         for d in (-0.01, -0.005, 0.0, 0.005, 0.01)])
    rgb(lib, "test", 10, 52, (455, 465), (520, 530), (620, 630),
        [(t, d) for t in (3000, 4000, 5200, 7000) for d in (-0.007, 0.0, 0.007)])
    # RGBW: the red-green-blue dies beside a one-phosphor white.
    white_train = nearest_on_line(die(450, 20.0), phosphor(575, 125), 5500)
    white_test = nearest_on_line(die(455, 20.0), phosphor(570, 122), 5500)
    rgb(lib, "training", 10, 61, (450, 465), (520, 530), (620, 632),
        [(t, d) for t in (2700, 3500, 5000, 6500) for d in (-0.004, 0.0, 0.004)],
        white=(0.5, white_train))
    rgb(lib, "test", 4, 62, (458,), (525,), (626,),
        [(t, d) for t in (3000, 4200, 5800) for d in (-0.002, 0.003)],
        white=(0.5, white_test))

    lamps_train = [
        ("planck2700", "planck", planck(2700)),  # not in the Planckian training grid
        ("F4", "cie_fluorescent", read_illuminant("F4")),
        ("F12", "cie_fluorescent", read_illuminant("F12")),
        ("pc1", "pc_led_1phosphor", white_train),
        ("pc2", "pc_led_2phosphor",
         solve_two([(1.0, phosphor(550, 105))], die(450, 20.0), phosphor(630, 85), 3000, 0.0)),
        ("rgb", "rgb_led",
         solve_two([(1.0, die(525, 34.0))], die(460, 22.0), energy_band(625, 18.0), 4000, 0.0)),
    ]
    lamps_test = [
        ("planck3000", "planck", planck(3000)),
        ("F2", "cie_fluorescent", read_illuminant("F2")),
        ("pc1", "pc_led_1phosphor", white_test),
        ("pc2", "pc_led_2phosphor",
         solve_two([(1.0, phosphor(545, 100))], die(455, 20.0), phosphor(635, 86), 2700, 0.0)),
        ("rgb", "rgb_led",
         solve_two([(1.0, die(528, 34.0))], die(462, 22.0), energy_band(628, 18.0), 3500, 0.0)),
    ]
    mixtures(lib, "training", (5500, 7500), (0.25, 0.5, 0.75), lamps_train)
    mixtures(lib, "test", (6000, 7000), (0.3, 0.6), lamps_test)
    return lib


TRAINING_HEADER = [
    "Training library of lights (data/lights/README.md), written by tools/gen_light_library.py;",
    "do not edit. Planckians and CIE daylight are source texts, the CIE tables are",
    "data/illuminants/, the rest are modelled spectra in spectra/. Each light at 1000 lx and",
    "the automatic gain. cct_K: the design temperature (the nominal one of Planckians and",
    "daylight, the nearest Planckian temperature of a modelled spectrum; empty for CIE tables).",
    "None of test_lights.csv's lights and none of the example masks' CIE illuminants is here.",
]
TEST_HEADER = [
    "Held-out test lights (data/lights/README.md), written by tools/gen_light_library.py;",
    "do not edit. The same families as training_lights.csv with other parameters, the",
    "CIE illuminants the example's masks use (A, D50, D65, F2, F7, F11, LED-B1, LED-B4) and",
    "the example's held-out F3, F9, LED-B3; each at 500 lx and the automatic gain.",
    "cct_K as in training_lights.csv (design values; the truth is what make-samples computes).",
]


def render(lib):
    files = {
        "training_lights.csv": lib.render_list("training", TRAINING_HEADER),
        "test_lights.csv": lib.render_list("test", TEST_HEADER),
    }
    for name, text in lib.files.items():
        files["spectra/" + name] = text
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="compare the committed files instead of writing them")
    args = parser.parse_args()
    files = render(build())
    if args.check:
        status = 0
        for name, text in sorted(files.items()):
            path = OUT / name
            if not path.exists() or path.read_bytes() != text.encode("utf-8"):
                print(f"{path.relative_to(ROOT)} differs from what {Path(__file__).name} writes",
                      file=sys.stderr)
                status = 1
        present = set(p.name for p in SPECTRA.glob("*.csv")) if SPECTRA.exists() else set()
        for extra in sorted(present - set(n[len("spectra/"):] for n in files if "/" in n)):
            print(f"data/lights/spectra/{extra} is not written by {Path(__file__).name}",
                  file=sys.stderr)
            status = 1
        return status
    SPECTRA.mkdir(parents=True, exist_ok=True)
    for stale in SPECTRA.glob("*.csv"):
        if "spectra/" + stale.name not in files:
            stale.unlink()
    for name, text in sorted(files.items()):
        # Whole or not at all: write beside the file, then rename over it.
        path = OUT / name
        temporary = path.with_name(path.name + ".tmp")
        temporary.write_bytes(text.encode("utf-8"))
        temporary.replace(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
