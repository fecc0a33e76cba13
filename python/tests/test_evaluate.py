"""speclight.evaluate against `speclight evaluate`: every column of the command's table and
its summary, the skipped samples and the timing it measures at."""

import os
import warnings

import numpy as np
import pytest

import speclight
from conftest import SOURCE_DIR, run_cli

SAMPLES = os.path.join(SOURCE_DIR, "data", "samples", "example.csv")
# The nominal unit's reading of one reference light, at the example's timing.
_counts, _gain = speclight.simulate(None, speclight.light_source("planck:2856", lux=1000),
                                    gain="auto", return_gain=True,
                                    calibration=os.path.join(SOURCE_DIR, "data", "calibration",
                                                             "AS7341_example.xml"))
REFERENCE = {"counts": [_counts], "gain": _gain, "atime": 100, "astep": 999}


def command_rows(cli, calibration, samples, *args):
    """The command's table rows by sample name, as whitespace-split cells, and its output."""
    out = run_cli(cli, "evaluate", "--calibration", calibration, "--samples", samples,
                  *args).stdout
    lines = out.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("sample "))
    rows = {}
    for line in lines[start + 1:]:
        if not line.strip():
            break
        cells = line.split()
        rows[cells[0]] = cells
    return rows, out


def test_every_column_is_the_commands(cli, example_path):
    e = speclight.evaluate(example_path, SAMPLES)
    rows, out = command_rows(cli, example_path, SAMPLES)
    assert len(e) == len(rows) == 36 and e.skipped == []
    assert (e.atime, e.astep) == (100, 999)
    for i, name in enumerate(e.name):
        c = rows[name]
        # sample gain true-CCT CCT errK errMired err% true-lux lux err% shape Δu′v′ neg% mask…
        assert int(c[1]) == e.gain[i]
        assert c[2] == f"{e.true_cct[i]:.0f}" and c[3] == f"{e.cct[i]:.0f}"
        assert c[4] == f"{e.cct_error_kelvin[i]:+.0f}"
        assert c[5] == f"{e.cct_error_mired[i]:+.1f}"
        assert c[6] == f"{e.cct_error_percent[i]:+.2f}"
        assert float(c[7]) == e.true_lux[i] and float(c[8]) == pytest.approx(e.lux[i], rel=1e-3)
        assert c[9] == f"{e.lux_error_percent[i]:+.2f}"
        assert c[10] == f"{e.shape_error[i]:.2f}" and c[11] == f"{e.delta_uv_prime[i]:.4f}"
        assert c[12] == f"{e.most_negative[i]:.1f}"
        assert c[13] == e.mask_name[i] and c[14] == f"({e.mask_type[i]})"
        assert c[-1] == e.verdict[i]
    cct = e.summaries["cct_percent"]
    summary = next(line for line in out.splitlines() if line.startswith("CCT error (%)"))
    assert summary.split()[3:] == [f"{cct.median_abs:.2f}", f"{cct.worst:+.2f}", cct.worst_name]
    assert cct.count == 36


def test_another_timing_is_warned_of_and_rescaled(example_path, tmp_path):
    """Given timing overrides the file's record, with the command's warning; a sample the
    library refuses is skipped, not raised."""
    # The example's samples of planck: and daylight: sources (file: ones are relative to
    # the example's folder), and one of no light at all.
    lines = [line for line in open(SAMPLES) if "file:" not in line]
    samples = tmp_path / "samples.csv"
    samples.write_text("".join(lines) +
                       "dark,planck:2856,9,100,999,0,0,0,0,0,0,0,0,0,0,100,2856,0,incandescent\n")
    kept = sum(1 for line in lines if line.count(",") > 10) - 1  # less the header
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        e = speclight.evaluate(speclight.Calibration(example_path), samples, atime=50)
    assert [str(w.message) for w in caught] == [
        example_path + " says its counts were taken with ATIME 100, ASTEP 999; the samples are "
        "rescaled to ATIME 50, ASTEP 999 as atime/astep give",
        f"{kept} of {kept} samples were taken at another integration time and rescaled to "
        "ATIME 50, ASTEP 999 (the calibration's; atime and astep set it)",
        e.skipped[0] + " \u2014 skipped"]
    assert (e.atime, e.astep) == (50, 999) and e.rescaled.all()
    assert len(e) == kept and len(e.skipped) == 1 and "sample 'dark'" in e.skipped[0]
    with pytest.warns(UserWarning, match="sample 'dark'.* — skipped"):
        plain = speclight.evaluate(example_path, samples)
    assert not plain.rescaled.any()
    assert np.isnan(plain.true_duv).sum() == 0 and plain.to_dict()["name"][0] == e.name[0]
    # A saturated count is the command's FullScaleWarning; a file without truth columns has
    # NaN figures, not a perfect 0.
    bare = tmp_path / "bare.csv"
    bare.write_text("name,gain,atime,astep,F1,F2,F3,F4,F5,F6,F7,F8,NIR,Clear\n"
                    "a,9,100,999,100,200,300,400,500,600,700,800,900,65535\n")
    with pytest.warns(speclight.FullScaleWarning, match="count 65535 is at or above full scale"):
        untrue = speclight.evaluate(example_path, bare)
    assert untrue.summaries["cct_percent"].count == 0
    assert np.isnan(untrue.summaries["cct_percent"].median_abs)
    dark = tmp_path / "dark.csv"
    dark.write_text(lines[0] if not lines[0].startswith("#") else
                    next(line for line in lines if line.startswith("name,")))
    with open(dark, "a") as f:
        f.write("dark,planck:2856,9,100,999,0,0,0,0,0,0,0,0,0,0,100,2856,0,incandescent\n")
    with pytest.raises(ValueError, match="the one sample could not be evaluated"):
        speclight.evaluate(example_path, dark)
    with pytest.raises(ValueError, match="true_lux"):
        bad = tmp_path / "bad.csv"
        bad.write_text("".join(lines).replace(",500,2700,", ",-500,2700,", 1))
        speclight.evaluate(example_path, bad)


@pytest.mark.parametrize("change", ["rewritten", "replaced", "deleted"])
@pytest.mark.parametrize("call", [
    lambda cal: speclight.evaluate(cal, SAMPLES),
    lambda cal: speclight.trim(cal, REFERENCE, "planck:2856", lux=1000),
], ids=["evaluate", "trim"])
def test_a_calibration_whose_file_changed_is_not_read_again(example_path, tmp_path, call,
                                                            change):
    """evaluate and trim read a Calibration's file again: not silently another one."""
    path = tmp_path / "unit.xml"
    text = open(example_path).read()
    path.write_text(text)
    cal = speclight.Calibration(path)
    os.utime(path, (0, 0))  # touched, the same bytes: still the file loaded
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        call(cal)
    other = text.replace("<white_balance_data>1,", "<white_balance_data>2,")
    if change == "rewritten":
        path.write_text(other)
    elif change == "replaced":
        (tmp_path / "next.xml").write_text(other)
        os.replace(tmp_path / "next.xml", path)
    else:
        path.unlink()
    with pytest.raises(ValueError, match=r"unit.xml' changed since it was loaded \(or is "
                                         r"gone\); load it again"):
        call(cal)
