"""speclight.trim: the trimmed file, byte for byte, and the refusals, as `speclight trim`
gives them, over a samples file and over arrays of counts."""

import csv
import os

import numpy as np
import pytest

import speclight
from conftest import SOURCE_DIR, run_cli

GOLDEN = os.path.join(SOURCE_DIR, "data", "calibration", "AS7341_example.xml")
# A production unit that differs from the nominal model: each channel's sensitivity scaled
# and some pass bands shifted by whole nanometres.
SCALE = dict(zip(speclight.CHANNEL_NAMES, [1.08, 0.95, 1.04, 0.97, 0.92, 1.06, 1.03, 0.96,
                                           1.05, 1.02]))
SHIFT = dict(zip(speclight.CHANNEL_NAMES, [2, -1, 0, 1, -2, 0, 1, 0, 0, 0]))


@pytest.fixture(scope="module")
def unit_sensor(tmp_path_factory):
    """The differing unit's responsivity, in the bundled model's layout."""
    with open(os.path.join(SOURCE_DIR, "data", "sensor", "as7341_responsivity.csv")) as f:
        rows = [r for r in csv.reader(f) if r and not r[0].startswith("#")]
    header, table = rows[0], np.array(rows[1:], dtype=np.float64)
    for k, name in enumerate(header[1:], start=1):
        nominal = table[:, k].copy()
        index = np.clip(np.arange(len(nominal)) - SHIFT[name], 0, len(nominal) - 1)
        table[:, k] = SCALE[name] * nominal[index]
    path = tmp_path_factory.mktemp("unit") / "unit_responsivity.csv"
    with open(path, "w") as f:
        f.write(",".join(header) + "\n")
        for row in table:
            f.write(f"{int(row[0])}," + ",".join(repr(v) for v in row[1:]) + "\n")
    return str(path)


def reading(sensor, source, lux, gain="auto"):
    counts, code = speclight.simulate(None, speclight.light_source(source, lux=lux), gain=gain,
                                      sensor=sensor, return_gain=True)
    return counts, code


def write_readings(path, readings, true_lux=True):
    """A reference counts file: name, source, gain, atime, astep, F1..Clear[, true_lux]."""
    with open(path, "w") as f:
        f.write("name,source,gain,atime,astep," + ",".join(speclight.CHANNEL_NAMES) +
                (",true_lux" if true_lux else "") + "\n")
        for name, source, lux, counts, gain in readings:
            f.write(f"{name},{source},{gain},100,999," + ",".join(str(int(c)) for c in counts) +
                    (f",{lux!r}" if true_lux else "") + "\n")
    return str(path)


def cli_trim(cli, counts, sources, out, *extra):
    args = ["trim", "--calibration", GOLDEN, "--reference-counts", counts, "--out", out]
    for s in sources:
        args += ["--reference", s]
    return run_cli(cli, *args, *extra, check=False)


@pytest.mark.parametrize("lights, lux", [
    ([("box", "planck:2856", 1000.0)], None),
    ([("A", "planck:2856", 800.0), ("D65", "daylight:D65", 800.0)], 800.0),
], ids=["one light, true_lux", "two lights, --lux"])
def test_trim_equals_the_command(cli, unit_sensor, tmp_path, lights, lux):
    taken = [(name, source, value, *reading(unit_sensor, source, value))
             for name, source, value in lights]
    counts_file = write_readings(tmp_path / "ref.csv", taken, true_lux=lux is None)
    sources = [source for _, source, _ in lights]
    extra = [] if lux is None else ["--lux", repr(lux)]
    command = cli_trim(cli, counts_file, sources, str(tmp_path / "cli.xml"), *extra)
    assert command.returncode == 0, command.stderr

    result = speclight.trim(GOLDEN, counts_file, sources, lux=lux, out=tmp_path / "py.xml")
    cli_bytes = open(tmp_path / "cli.xml", "rb").read()
    assert open(tmp_path / "py.xml", "rb").read() == cli_bytes
    assert result.document.encode() == cli_bytes and result.path == str(tmp_path / "py.xml")

    # The same readings as arrays: the same document; nothing written without out.
    arrays = {"counts": np.stack([c for *_, c, _ in taken]), "gain": [g for *_, g in taken],
              "atime": 100, "astep": 999, "names": [n for n, *_ in taken],
              "true_lux": [v for _, _, v, *_ in taken]}
    from_arrays = speclight.trim(speclight.Calibration(GOLDEN), arrays, sources, lux=lux)
    assert from_arrays.document == result.document and from_arrays.path is None

    # The printed values are those of the file, and of the result.
    stdout = command.stdout.splitlines()
    assert "white_balance_data " + ",".join(
        speclight._speclight._format_float9(result.white_balance_data)) in stdout
    assert "lux_corr_coeff " + ",".join(
        speclight._speclight._format_float9(result.lux_corr_coeff)) in stdout
    trimmed = speclight.Calibration(tmp_path / "py.xml")
    np.testing.assert_array_equal(trimmed.white_balance_data, result.white_balance_data)
    np.testing.assert_array_equal(trimmed.lux_corr_coeff, result.lux_corr_coeff)
    assert [r.name for r in result.references] == [n for n, *_ in lights]
    assert [f"note: {n}" for n in result.notes] == [l for l in stdout if l.startswith("note: ")]
    for r, (_, _, value, counts, gain) in zip(result.references, taken):
        m = trimmed.measure(counts, gain=gain)
        assert (r.trimmed.lux, r.trimmed.cct, r.trimmed.valid) == (m.lux, m.cct, m.valid)
        assert r.true_lux == pytest.approx(value, rel=1e-12)
        # The trim brings the unit closer to the truth.
        assert abs(r.trimmed.lux - r.true_lux) < abs(r.untrimmed.lux - r.true_lux)


def test_refusals_raise_the_commands_message(cli, unit_sensor, tmp_path):
    def one(name, source, lux, gain="auto"):
        counts, code = reading(unit_sensor, source, lux, gain)
        return write_readings(tmp_path / f"{name}.csv", [("box", source, lux, counts, code)])

    ok = one("ok", "planck:2856", 1000.0)
    no_lux = write_readings(tmp_path / "no_lux.csv",
                            [("box", "planck:2856", 1000.0,
                              *reading(unit_sensor, "planck:2856", 1000.0))], true_lux=False)
    # The same message, but where it names an input: the command its option, Python the
    # keyword (the option's words, then trim()'s).
    cases = [
        ("saturated", one("bright", "planck:2856", 20000.0, 10), ["planck:2856"], "saturates",
         None),
        ("dark", one("dark", "planck:2856", 2.0, 3), ["planck:2856"], "too dark to trim from",
         None),
        ("unknown source", ok, ["tungsten:2856"], "tungsten:2856", None),
        ("a source too many", ok, ["planck:2856", "daylight:D65"],
         "--reference sources were given", "references were given"),
        ("another light", ok, ["daylight:D65"], "--reference", "references entry"),
        ("no illuminance", no_lux, ["planck:2856"], "has no illuminance; give the column or --lux",
         "has no illuminance; give the column or lux"),
    ]
    for name, counts, sources, words, py_words in cases:
        cli_out, py_out = tmp_path / f"{name}.cli.xml", tmp_path / f"{name}.py.xml"
        command = cli_trim(cli, counts, sources, str(cli_out))
        assert command.returncode == 1, name
        assert words in command.stderr, name
        with pytest.raises(ValueError) as error:
            speclight.trim(GOLDEN, counts, sources, out=py_out)
        message = str(error.value)
        if py_words is not None:
            assert py_words in message and "--" not in message, name
            message = message.replace(py_words, words)
        assert command.stderr == f"speclight trim: error: {message}\n", name
        assert not cli_out.exists() and not py_out.exists(), name


def test_the_golden_units_model_takes_the_commands_options(cli, unit_sensor, tmp_path):
    # window and unit_seed are the command's --window and --unit-seed for the golden unit:
    # the same file byte for byte, or the same refusal (a window the golden unit does not
    # have reads the box at a sixteenth of its light).
    counts, gain = reading(unit_sensor, "planck:2856", 1000.0)
    readings = write_readings(tmp_path / "box.csv", [("box", "planck:2856", 1000.0, counts, gain)])
    window = os.path.join(SOURCE_DIR, "data", "sensor", "window_dark_ink.csv")
    cli_out = tmp_path / "cli.xml"
    command = cli_trim(cli, readings, ["planck:2856"], str(cli_out), "--unit-seed", "1")
    assert command.returncode == 0, command.stderr
    result = speclight.trim(GOLDEN, readings, "planck:2856", unit_seed=1)
    assert result.document == cli_out.read_text()
    assert any("unit seed 1" in note for note in result.notes)
    command = cli_trim(cli, readings, ["planck:2856"], str(tmp_path / "w.xml"), "--window", window)
    assert command.returncode == 1
    with pytest.raises(ValueError) as error:
        speclight.trim(GOLDEN, readings, "planck:2856", window=window)
    # Named as each caller names the golden unit's model.
    assert "give its measured responsivity with --sensor and its cover window with --window" \
        in command.stderr
    message = str(error.value)
    assert "give its measured responsivity with sensor and its cover window with window" \
        in message
    assert command.stderr == "speclight trim: error: " + \
        message.replace("with sensor", "with --sensor").replace("with window", "with --window") \
        + "\n"


def test_the_golden_units_own_readings_stand_in_for_its_model(cli, unit_sensor, tmp_path):
    # The golden unit's reading equal to its model's counts: the same file as the model's,
    # from a file or from arrays, and as the command's --golden-counts gives it.
    counts, gain = reading(unit_sensor, "planck:2856", 1000.0)
    golden, golden_gain = reading(None, "planck:2856", 1000.0, gain)
    readings = write_readings(tmp_path / "unit.csv", [("box", "planck:2856", 1000.0, counts, gain)])
    golden_file = write_readings(tmp_path / "golden.csv",
                                 [("box", "planck:2856", 1000.0, golden, golden_gain)])
    model = speclight.trim(GOLDEN, readings, "planck:2856")
    from_file = speclight.trim(GOLDEN, readings, "planck:2856", golden_counts=golden_file)
    from_arrays = speclight.trim(
        GOLDEN, {"counts": [counts], "gain": gain, "atime": 100, "astep": 999,
                 "true_lux": 1000.0}, "planck:2856",
        golden_counts={"counts": [golden], "gain": golden_gain, "atime": 100, "astep": 999})
    assert from_file.document == model.document == from_arrays.document
    cli_out = tmp_path / "cli.xml"
    command = cli_trim(cli, readings, ["planck:2856"], str(cli_out), "--golden-counts", golden_file)
    assert command.returncode == 0, command.stderr
    assert cli_out.read_text() == from_file.document
    with pytest.raises(ValueError, match="1 golden readings for 2 reference readings"):
        speclight.trim(GOLDEN, {"counts": [counts, counts], "gain": gain, "atime": 100,
                                "astep": 999, "true_lux": 1000.0}, ["planck:2856"] * 2,
                       golden_counts=golden_file)


def test_an_out_over_the_golden_units_model_is_refused(unit_sensor, tmp_path):
    # The golden unit's responsivity is an input of the trim as much as the golden file.
    counts, gain = reading(unit_sensor, "planck:2856", 1000.0)
    readings = write_readings(tmp_path / "box.csv", [("box", "planck:2856", 1000.0, counts, gain)])
    sensor = tmp_path / "golden_responsivity.csv"
    sensor.write_bytes(open(unit_sensor, "rb").read())
    before = sensor.read_bytes()
    with pytest.raises(ValueError, match="is the file that sensor names"):
        speclight.trim(GOLDEN, readings, "planck:2856", sensor=sensor, out=sensor)
    assert sensor.read_bytes() == before


def test_a_calibration_object_trims_the_file_it_was_loaded_from(unit_sensor, tmp_path):
    # Loaded by a relative name, then the working folder changes to one whose file of that
    # name is another calibration: the trim is still of the loaded file.
    counts, gain = reading(unit_sensor, "planck:2856", 1000.0)
    arrays = {"counts": [counts], "gain": gain, "atime": 100, "astep": 999, "true_lux": 1000.0}
    golden_dir, other_dir = tmp_path / "golden", tmp_path / "other"
    golden_dir.mkdir()
    other_dir.mkdir()
    (golden_dir / "cal.xml").write_bytes(open(GOLDEN, "rb").read())
    expected = speclight.trim(GOLDEN, arrays, "planck:2856")
    (other_dir / "cal.xml").write_text(expected.document)  # a trimmed unit, not the golden file
    here = os.getcwd()
    try:
        os.chdir(golden_dir)
        cal = speclight.Calibration("cal.xml")
        os.chdir(other_dir)
        result = speclight.trim(cal, arrays, "planck:2856")
    finally:
        os.chdir(here)
    assert result.document == expected.document
    with pytest.raises(ValueError, match="the file has no name"):
        speclight.trim(GOLDEN, arrays, "planck:2856", out="")


def test_array_readings_need_their_exposure(unit_sensor):
    counts, gain = reading(unit_sensor, "planck:2856", 1000.0)
    with pytest.raises(ValueError, match="atime"):
        speclight.trim(GOLDEN, {"counts": [counts], "gain": gain, "astep": 999}, "planck:2856",
                       lux=1000)
    with pytest.raises(ValueError, match="reference_counts row 1"):
        speclight.trim(GOLDEN, {"counts": [counts], "gain": 11, "atime": 100, "astep": 999},
                       "planck:2856", lux=1000)
    # A value that is no whole number is told the register's range.
    for key, value, text in [("gain", 2.5, "gain'] must be a whole number 0..10, not 2.5"),
                             ("atime", 1e12, "atime'] must be a whole number 0..255"),
                             ("astep", "x", "astep'] must be a whole number 0..65535")]:
        arrays = {"counts": [counts], "gain": gain, "atime": 100, "astep": 999, key: value}
        with pytest.raises(ValueError, match=text):
            speclight.trim(GOLDEN, arrays, "planck:2856", lux=1000)
