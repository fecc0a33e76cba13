#!/usr/bin/env python3
"""Writes the colour tables of src/colorimetry/tables/ from the CSV files in data/.

    python3 tools/gen_tables.py           rewrite the table sources
    python3 tools/gen_tables.py --check   verify them, and the method, without writing

The tables:
  cmf_1931_2deg.cpp     SpectrumToXYZ_380_780  CIE 1931 2 deg x, y, z bar, 380..780 nm
  cmf_1931_2deg_with_unit.cpp
                        kTristimulusWithUnit   the same rows as (x, y, z bar, 1), private:
                                               one aligned row per wavelength for the
                                               measurement's vector sums
  robertson_2deg.cpp    XYZtoCCT_2             Robertson's (1968) isotemperature lines
  robertson_10deg.cpp   XYZtoCCT_10            the same lines for the CIE 1964 10 deg observer

Every value is printed with 17 significant digits, so that the compiler reads back the very
double that parsing the CSV text gives. The 10 deg lines that are not fixed below are
computed from Planck's law and the 10 deg colour-matching functions and rounded to 15
significant digits first.

--check regenerates the sources in memory and compares them byte for byte with the
committed files, and checks the computation itself: fed the CIE 1931 functions over
360..830 nm it must reproduce Robertson's table to its five digits, and fed the 10 deg
functions it must agree with the fixed 10 deg rows. It exits with status 1 on any mismatch.

Plain Python 3, no third-party modules: the build machine needs nothing else.
"""

import argparse
import csv
import math
import sys
from decimal import Decimal
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DATA = ROOT / "data"
OUT = ROOT / "src" / "colorimetry" / "tables"

CMF_1931 = "cie1931_2deg_1nm.csv"
CMF_1931_FULL = "cie1931_2deg_1nm_cie_full_precision.csv"
CMF_1964 = "cie1964_10deg_1nm.csv"
ROBERTSON = "robertson1968_isotemperature.csv"

# Second radiation constant of Planck's law, m K (the value CIE colorimetry uses).
C2 = 1.4388e-2

# Row 0 stands for infinite temperature. It holds this positive number (just below the
# smallest normal double) instead of 0, written as this literal.
ROW0_RECIPROCAL_TEMP = "2.2250738585072e-308"

# Rows of the 10 deg table whose values are fixed as released, digit for digit; the other
# rows are computed. The computation agrees with these within 5e-5 in u and v.
FIXED_10DEG_ROWS = {
    0: ("0.177104561566754", "0.265862516235978", "-0.317345998765887"),
    1: ("0.177825373489502", "0.268095551192826", "-0.328979385878087"),
    10: ("0.189114395967115", "0.29417010967737", "-0.564163342371795"),
    20: ("0.258897548935352", "0.34947231547093", "-3.01278077590647"),
    30: ("0.338563628918723", "0.360718928381554", "-72.5627485609634"),
}
FIXED_10DEG_TOLERANCE_UV = 5e-5


class CheckFailed(Exception):
    pass


# ---- reading the data -------------------------------------------------------------------


def read_csv(name, header):
    """Rows of data/<name> as lists of text, after checking the header line."""
    with open(DATA / name, newline="", encoding="ascii") as f:
        rows = list(csv.reader(f))
    if rows[0] != header:
        raise CheckFailed(f"{name}: header {rows[0]}, expected {header}")
    return rows[1:]


def read_cmf(name, first_nm, last_nm, header):
    """[(nm, [x text, y text, z text])] for every nanometre from first_nm to last_nm."""
    rows = read_csv(name, header)
    wavelengths = [int(r[0]) for r in rows]
    if wavelengths != list(range(first_nm, last_nm + 1)):
        raise CheckFailed(f"{name}: wavelengths are not {first_nm}..{last_nm} nm at 1 nm")
    return [(int(r[0]), r[1:4]) for r in rows]


def numeric(cmf):
    return [(nm, [float(t) for t in texts]) for nm, texts in cmf]


def read_robertson():
    """[(mired text, u text, v text, t text)] for the 31 lines, highest temperature first."""
    rows = read_csv(ROBERTSON, ["mired", "u", "v", "t"])
    mireds = [int(r[0]) for r in rows]
    if mireds != list(range(0, 101, 10)) + list(range(125, 601, 25)):
        raise CheckFailed(f"{ROBERTSON}: unexpected mired column {mireds}")
    return [tuple(r) for r in rows]


def reciprocal_temp_text(mired_text):
    """1/T in 1/K as decimal text: the stored double is the one nearest mired x 1e-6."""
    if int(mired_text) == 0:
        return ROW0_RECIPROCAL_TEMP
    return str(Decimal(mired_text).scaleb(-6))


# ---- Planckian locus --------------------------------------------------------------------


def planck_uv_slope(cmf, reciprocal_temp):
    """CIE 1960 UCS (u, v) of a Planckian radiator and the slope dv/du of the isotemperature
    line through it, from plain sums over the table's wavelengths in increasing order.

    The slope is that of the normal to the locus: t = -(du/dm) / (dv/dm), with the
    derivatives taken analytically with respect to the reciprocal temperature m. For m = 0
    the radiance's limit shape is used: m * M(lambda) tends to lambda^-4 / c2, and its
    derivative in m to -lambda^-5 / 2 (both scaled by c2 here; the scale cancels).
    """
    sums = [0.0] * 3
    derivs = [0.0] * 3
    for nm, bars in cmf:
        lam = nm * 1e-9
        if reciprocal_temp == 0.0:
            power = lam**-4
            dpower = -C2 * lam**-5 / 2
        else:
            x = C2 * reciprocal_temp / lam
            em1 = math.expm1(x)
            power = lam**-5 / em1
            dpower = -(lam**-5) * (C2 / lam) * math.exp(x) / (em1 * em1)
        for i in range(3):
            sums[i] += bars[i] * power
            derivs[i] += bars[i] * dpower
    X, Y, Z = sums
    dX, dY, dZ = derivs
    den = X + 15 * Y + 3 * Z
    dden = dX + 15 * dY + 3 * dZ
    u = 4 * X / den
    v = 6 * Y / den
    du = 4 * (dX * den - X * dden) / (den * den)
    dv = 6 * (dY * den - Y * dden) / (den * den)
    return u, v, -du / dv


def line_reciprocal_temp(mired_text):
    """The m fed to Planck's law for a line: 0 for row 0, else the stored value."""
    return 0.0 if int(mired_text) == 0 else float(reciprocal_temp_text(mired_text))


def round15(value):
    return "%.15g" % value


# ---- writing C++ ------------------------------------------------------------------------


def c_double(text):
    """A C++ literal for the double nearest to decimal `text`: 17 significant digits, so the
    compiler reads back exactly float(text). Row 0's literal is kept as written."""
    if text == ROW0_RECIPROCAL_TEMP:
        return text
    value = float(text)
    out = "%.17g" % value
    if float(out) != value:  # never expected: 17 digits identify every double
        raise CheckFailed(f"{text} does not round-trip through {out}")
    if not any(c in out for c in ".en"):
        out += ".0"
    return out


def source_file(csv_names, description, declaration, rows, comments):
    sources = " and ".join("data/" + n for n in csv_names)
    heading = f"// generated from {sources} by tools/gen_tables.py; do not edit"
    if len(heading) > 100:
        heading = f"// generated from {sources}\n// by tools/gen_tables.py; do not edit"
    lines = [heading, "//"]
    lines += ["// " + d if d else "//" for d in description]
    lines += [
        '#include "speclight.h"',
        "",
        "// clang-format off",
        'extern "C" {',
        "",
        f"{declaration} = {{",
    ]
    for row, comment in zip(rows, comments):
        lines.append("    {" + ", ".join(c_double(t) for t in row) + "},  // " + comment)
    lines += ["};", "", '}  // extern "C"', "// clang-format on", ""]
    return "\n".join(lines)


def cmf_source():
    cmf = read_cmf(CMF_1931, 380, 780, ["wavelength_nm", "xbar", "ybar", "zbar"])
    return source_file(
        [CMF_1931],
        [
            "CIE 1931 2 deg standard colorimetric observer, colour-matching functions x, y, z bar",
            "at 380..780 nm in 1 nm steps, unnormalised (y bar = 1 at 555 nm). Source: CIE 018:2019",
            "Table 6 / ISO/CIE 11664-1:2019, CIE dataset DOI 10.25039/CIE.DS.xvudnb9b",
            "(CC BY-SA 4.0); see data/README.md.",
            "",
        ],
        "const double SpectrumToXYZ_380_780[SPEC_VISIBLE_LEN][3]",
        [texts for _, texts in cmf],
        [f"{nm} nm" for nm, _ in cmf],
    )


def cmf_with_unit_source():
    cmf = read_cmf(CMF_1931, 380, 780, ["wavelength_nm", "xbar", "ybar", "zbar"])
    lines = [
        f"// generated from data/{CMF_1931} by tools/gen_tables.py; do not edit",
        "//",
        "// SpectrumToXYZ_380_780 row by row with a fourth column of 1: a measurement adds",
        "// (x, y, z bar) x spectrum and the spectrum itself in one four-lane step per",
        "// wavelength. Same source as cmf_1931_2deg.cpp; see data/README.md.",
        "//",
        '#include "colorimetry/tables/cmf_1931_2deg_with_unit.h"',
        "",
        "// clang-format off",
        "namespace speclight::colorimetry {",
        "",
        "alignas(32) const double kTristimulusWithUnit[SPEC_VISIBLE_LEN][4] = {",
    ]
    for nm, texts in cmf:
        lines.append("    {" + ", ".join(c_double(t) for t in texts) + ", 1.0},  // " + f"{nm} nm")
    lines += ["};", "", "}  // namespace speclight::colorimetry", "// clang-format on", ""]
    return "\n".join(lines)


def robertson_2deg_rows():
    return [
        (reciprocal_temp_text(mired), u, v, t) for mired, u, v, t in read_robertson()
    ]


def robertson_2deg_source():
    lines = read_robertson()
    return source_file(
        [ROBERTSON],
        [
            "Robertson's 31 isotemperature lines for the CIE 1931 2 deg observer:",
            "{1/T in 1/K, u, v, slope dv/du}, CIE 1960 UCS, highest temperature first.",
            "Robertson, A. R. (1968), JOSA 58(11) 1528-1535, as in Wyszecki & Stiles (2000)",
            "Table 1(3.11), with u = 0.24792 at 325 mired (the printed 0.24702 is a misprint).",
            "Row 0 holds " + ROW0_RECIPROCAL_TEMP + " for 1/T = 0. Transcription:",
            "colour-science (BSD-3-Clause); see data/README.md.",
            "",
        ],
        "const double XYZtoCCT_2[31][4]",
        robertson_2deg_rows(),
        [f"{int(line[0])} mired" for line in lines],
    )


def robertson_10deg_rows():
    cmf = numeric(read_cmf(CMF_1964, 360, 830, ["wavelength_nm", "xbar10", "ybar10", "zbar10"]))
    rows = []
    for index, (mired, _, _, _) in enumerate(read_robertson()):
        if index in FIXED_10DEG_ROWS:
            u, v, t = FIXED_10DEG_ROWS[index]
        else:
            u, v, t = (round15(x) for x in planck_uv_slope(cmf, line_reciprocal_temp(mired)))
        rows.append((reciprocal_temp_text(mired), u, v, t))
    return rows


def robertson_10deg_source():
    lines = read_robertson()
    fixed = ", ".join(str(i) for i in sorted(FIXED_10DEG_ROWS))
    return source_file(
        [CMF_1964, ROBERTSON],
        [
            "Isotemperature lines for the CIE 1964 10 deg observer, in the layout of XYZtoCCT_2:",
            "{1/T in 1/K, u, v, slope dv/du}, CIE 1960 UCS, at the same reciprocal temperatures.",
            f"Rows {fixed} are the released values. The others are the Planckian (u, v)",
            "and the slope of the locus normal, from plain sums over 360..830 nm at 1 nm with",
            "c2 = 1.4388e-2 m K, rounded to 15 significant digits. Colour-matching functions:",
            "ISO/CIE 11664-1:2019 Table 2, CIE dataset DOI 10.25039/CIE.DS.sqksu2n5",
            "(CC BY-SA 4.0); see data/README.md.",
            "",
        ],
        "const double XYZtoCCT_10[31][4]",
        robertson_10deg_rows(),
        [
            f"{int(line[0])} mired" + (", released" if i in FIXED_10DEG_ROWS else "")
            for i, line in enumerate(lines)
        ],
    )


SOURCES = {
    "cmf_1931_2deg.cpp": cmf_source,
    "cmf_1931_2deg_with_unit.cpp": cmf_with_unit_source,
    "robertson_2deg.cpp": robertson_2deg_source,
    "robertson_10deg.cpp": robertson_10deg_source,
}


# ---- checks -----------------------------------------------------------------------------


def unit_of_fifth_digit(text):
    """The value of one unit in the 5th significant digit of a decimal text."""
    exponent = Decimal(text).adjusted()  # position of the leading digit
    return 10.0 ** (exponent - 4)


def check_method_against_robertson():
    """The Planckian computation over 360..830 nm reproduces Robertson's five digits."""
    cmf = numeric(
        read_cmf(CMF_1931_FULL, 360, 830, ["wavelength_nm", "xbar", "ybar", "zbar"])
    )
    problems = []
    for mired, u, v, t in read_robertson():
        got = planck_uv_slope(cmf, line_reciprocal_temp(mired))
        for name, text, value in zip("uvt", (u, v, t), got):
            # Published to five significant digits: within half a unit of the last one.
            if abs(value - float(text)) > 0.5 * unit_of_fifth_digit(text):
                problems.append(f"{mired} mired: {name} = {value:.7g}, published {text}")
    return problems


def check_method_against_fixed_10deg_rows():
    cmf = numeric(read_cmf(CMF_1964, 360, 830, ["wavelength_nm", "xbar10", "ybar10", "zbar10"]))
    mireds = [line[0] for line in read_robertson()]
    problems = []
    for index, (u, v, _) in FIXED_10DEG_ROWS.items():
        cu, cv, _ = planck_uv_slope(cmf, line_reciprocal_temp(mireds[index]))
        for name, text, value in (("u", u, cu), ("v", v, cv)):
            if abs(value - float(text)) > FIXED_10DEG_TOLERANCE_UV:
                problems.append(f"10 deg row {index}: {name} = {value:.15g}, fixed {text}")
    return problems


def check():
    problems = []
    for name, make in SOURCES.items():
        path = OUT / name
        if not path.exists():
            problems.append(f"{path.relative_to(ROOT)} is missing")
        elif path.read_bytes() != make().encode("utf-8"):  # bytes: CRLF is a difference
            problems.append(
                f"{path.relative_to(ROOT)} differs from what tools/gen_tables.py generates"
            )
    problems += check_method_against_robertson()
    problems += check_method_against_fixed_10deg_rows()
    for p in problems:
        print("gen_tables: " + p, file=sys.stderr)
    if not problems:
        print("gen_tables: tables match their sources")
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="verify the committed tables and the method; write nothing")
    args = parser.parse_args()
    try:
        if args.check:
            return check()
        # Every table made (and its checks passed) before any is written, and each written
        # beside its file and renamed over it: no mix of old and new tables, no half file.
        made = {name: make() for name, make in SOURCES.items()}
        OUT.mkdir(parents=True, exist_ok=True)
        for name, text in made.items():
            temporary = OUT / (name + ".tmp")
            temporary.write_bytes(text.encode("utf-8"))
            temporary.replace(OUT / name)
            print(f"gen_tables: wrote {(OUT / name).relative_to(ROOT)}")
        return 0
    except CheckFailed as e:
        print("gen_tables: " + str(e), file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
