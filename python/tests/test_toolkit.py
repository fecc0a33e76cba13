"""The rest of the package: spectra, colorimetry and tables, the checker, the sensor model
and light sources, the fit, each against the command or the library's own other road."""

import csv
import os
import warnings

import numpy as np
import pytest

import speclight
from conftest import SOURCE_DIR, random_counts, run_cli

ONE = [67, 143, 308, 565, 853, 1284, 2220, 3126, 7208, 9331]


def test_spectrum_gives_the_measured_colour(calibration):
    """The reconstructed spectra, summed by the colorimetry with the calibration's lux
    coefficients, give the lux the measurement's CCT and lux pipeline gives."""
    counts = random_counts(np.random.default_rng(2), 500)
    gains = np.arange(500) % 11
    spectra = calibration.spectrum(counts, gain=gains)
    assert spectra.shape == (500, 621) and spectra.dtype == np.float64
    m = calibration.measure(counts, gain=gains)
    ok = m.code == 0
    colour = calibration.color_values(spectra)
    np.testing.assert_array_equal(colour["lux"][ok], m.lux[ok])


def test_cct_duv_is_the_colour_values_cct():
    spectra = np.stack([speclight.light_source(s, lux=300)[:401] for s in
                        ("planck:2700", "daylight:D65", "planck:10000", "daylight:5000")])
    colour = speclight.color_values(spectra)
    cct, duv, valid = speclight.cct_duv(colour["X"], colour["Y"], colour["Z"])
    np.testing.assert_array_equal(cct, colour["cct"])
    np.testing.assert_array_equal(duv, colour["duv"])
    np.testing.assert_array_equal(valid, colour["valid"])
    # Robertson's method on a Planckian radiator: one mired low (the library's epsilon in
    # the denominators), give or take the table's interpolation.
    for k, temp_k in [(0, 2700), (2, 10000)]:
        assert abs(1e6 / cct[k] - (1e6 / temp_k + 1)) < 0.1
    assert valid.all()
    # X + 15Y + 3Z == 0 is refused: NaN, not valid.
    c, d, v = speclight.cct_duv(0.0, 0.0, 0.0)
    assert np.isnan(c) and np.isnan(d) and not v


def test_reference_cct_is_the_samples_files_truth():
    """reference_cct gives the truth columns make-samples wrote for the bundled example,
    to the 7 and 4 digits written; the library's own CCT of the same light is the one
    mired lower that evaluate's CCT errors include."""
    folder = os.path.join(SOURCE_DIR, "data", "samples")
    with open(os.path.join(folder, "example.csv"), newline="") as f:
        rows = list(csv.DictReader(line for line in f if not line.startswith("#")))
    spectra = np.stack([speclight.light_source(r["source"], lux=float(r["true_lux"]),
                                               base_dir=folder) for r in rows])
    cct, duv = speclight.reference_cct(spectra)
    assert [f"{c:.7g}" for c in cct] == [f"{float(r['true_cct_K']):.7g}" for r in rows]
    assert [f"{d:.4g}" for d in duv] == [f"{float(r['true_duv']):.4g}" for r in rows]
    one_cct, one_duv = speclight.reference_cct(spectra[0])
    assert one_cct.shape == () and one_cct == cct[0] and one_duv == duv[0]
    library = speclight.color_values(spectra)["cct"]
    assert np.all(np.abs(1e6 / library - 1e6 / cct - 1) < 0.2)
    for bad in (np.zeros(621), np.full(621, np.nan), np.ones(401)):
        with pytest.raises(ValueError):
            speclight.reference_cct(bad)


def test_tables_are_read_only_views():
    for table, shape in [(speclight.SpectrumToXYZ_380_780, (401, 3)),
                         (speclight.XYZtoCCT_2, (31, 4)), (speclight.XYZtoCCT_10, (31, 4))]:
        assert table.shape == shape and table.dtype == np.float64
        with pytest.raises(ValueError):
            table[0, 0] = 1.0
    # ȳ is 1 at 555 nm in the CIE 1931 table.
    assert speclight.SpectrumToXYZ_380_780[555 - 380, 1] == 1.0


def test_check_verdicts(example_path, tmp_path):
    good = speclight.check(example_path)
    assert (good.verdict, good.loader_result, good.faults, good.mask_count) == \
        ("loads", 0, [], 13)
    broken = tmp_path / "unclosed_root.xml"
    broken.write_text(open(example_path).read().replace("</calibration_data>", ""))
    bad = speclight.check(broken)
    assert bad.verdict == "refused" and bad.loader_result == -4 and bad.faults
    missing = speclight.check(tmp_path / "nothing.xml")
    assert missing.verdict == "unreadable" and missing.unreadable_reason


def test_calibration_attributes(calibration, example_path):
    assert calibration.calibration_matrix.shape == (621, 10)
    assert list(calibration.channel_config) == list(range(10))
    assert calibration.mask_names[:3] == ["A", "D50", "D65"]
    assert calibration.mask_spectra.shape == (13, 401) and calibration.mask_ccts.shape == (13,)
    assert calibration.mask_min.shape == calibration.mask_max.shape == (401,)
    assert np.all(calibration.mask_min <= calibration.mask_max)
    with pytest.raises(ValueError):
        calibration.white_balance_data[0] = 2.0
    # The record's numbers passed through single precision.
    m = calibration.calibration_matrix
    np.testing.assert_array_equal(m, m.astype(np.float32).astype(np.float64))


def read_spectrum_csv(path):
    with open(path) as f:
        rows = [r for r in csv.reader(f) if r and r[0].strip().isdigit()]
    return np.array([int(r[0]) for r in rows]), np.array([float(r[1]) for r in rows])


@pytest.mark.parametrize("args, kwargs", [
    (["--gain", "9", "--lux", "500"], dict(gain=9, lux=500)),
    (["--gain", "auto", "--atime", "29", "--astep", "599", "--lux", "80"],
     dict(gain="auto", atime=29, astep=599, lux=80)),
    (["--gain", "5", "--lux", "2000", "--noise-seed", "17"],
     dict(gain=5, lux=2000, noise_seed=17)),
    (["--gain", "9", "--lux", "20000"], dict(gain=9, lux=20000)),
], ids=["gain 9", "auto gain", "shot noise", "full scale"])
def test_simulate_equals_the_command(cli, args, kwargs):
    """The same counts, and the same warning when channels are at full scale."""
    spectrum = os.path.join(SOURCE_DIR, "data", "illuminants", "F11.csv")
    result = run_cli(cli, "simulate", spectrum, *args)
    header, values = result.stdout.splitlines()
    fields = dict(zip(header.split(","), values.split(",")))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        counts = speclight.simulate(*read_spectrum_csv(spectrum), **kwargs)
    assert counts.dtype == np.uint32
    assert list(counts) == [int(fields[name]) for name in speclight.CHANNEL_NAMES]
    assert [f"speclight simulate: warning: {w.message}\n" for w in caught] == \
        result.stderr.splitlines(keepends=True)
    assert all(w.category is speclight.FullScaleWarning for w in caught)


def test_light_sources():
    d65 = speclight.light_source("daylight:D65", lux=500)
    assert d65.shape == (621,)
    colour = speclight.color_values(d65[:401])
    assert colour["lux"] == pytest.approx(500, rel=1e-12)
    assert speclight.light_source("planck:2700")[560 - 380] == pytest.approx(1.0, rel=1e-15)
    with pytest.raises(ValueError, match="candle"):
        speclight.light_source("candle:1")


@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf])
def test_a_spectrum_that_is_not_a_number_is_refused(bad):
    # Not counts of 0 or full scale, as if it were a light.
    values = np.ones(401)
    values[120] = bad
    with pytest.raises(ValueError, match=r"values\[120\] = .* is not a finite number"):
        speclight.simulate(np.arange(380, 781), values, gain=5)
    grid = np.ones(621)
    grid[7] = bad
    with pytest.raises(ValueError, match=r"values\[7\]"):
        speclight.simulate(None, grid, gain=5)
    # True is no gain code, though operator.index takes it for 1.
    with pytest.raises(ValueError, match="gain"):
        speclight.simulate(None, np.ones(621), gain=True)
    spectra = np.ones((12, 621))
    spectra[3, 200] = bad
    with pytest.raises(ValueError, match=r"training\['spectra'\]\[3, 200\]"):
        exposure = {"gain": 5, "atime": 100, "astep": 999}
        speclight.fit({"spectra": spectra, "counts": np.ones((12, 10)), **exposure},
                      {"names": ["m"], "types": ["daylight"], "cct_k": [5000.0],
                       "spectra": np.ones((1, 621)), "counts": np.ones((1, 10)), **exposure},
                      crosstalk="off")


def xml_without_comment(text):
    return text[text.index("<calibration_data>"):]


@pytest.fixture(scope="module")
def training_folder(cli, tmp_path_factory):
    folder = tmp_path_factory.mktemp("fit") / "training"
    data = os.path.join(SOURCE_DIR, "data", "calibration")
    run_cli(cli, "make-training", "--lights", os.path.join(data, "example_training_lights.csv"),
            "--mask-lights", os.path.join(data, "example_mask_lights.csv"), "--out", str(folder))
    return folder


def held_out_line(what, e):
    """The command's summary line of one setting of the crosstalk."""
    return (f"  {what}: CCT error median {e.cct_median_abs:.2f} %, p95 {e.cct_p95_abs:.2f} %; "
            f"illuminance error median {e.lux_median_abs:.2f} %, p95 {e.lux_p95_abs:.2f} %; "
            f"score {e.score:.3f}")


CROSSTALK_LIST = [0.02, -0.01, 0.03, 0, 0, 0.01, 0, 0.015, 0, 0]


@pytest.mark.parametrize("cli_args, kwargs", [
    ([], {}),
    (["--crosstalk", "off"], dict(crosstalk="off")),
    (["--crosstalk", ",".join(map(str, CROSSTALK_LIST))], dict(crosstalk=CROSSTALK_LIST)),
    (["--crosstalk", "off", "--regularisation", "cv", "--objective", "0.5"],
     dict(crosstalk="off", regularisation="cv", objective=0.5)),
    (["--crosstalk", "off", "--smoothness", "3", "--objective", "colour"],
     dict(crosstalk="off", smoothness=3, objective="colour")),
], ids=["crosstalk fit (default)", "crosstalk off", "crosstalk given", "regularisation cv",
        "smoothness and colour objective"])
def test_fit_of_files_equals_the_command(cli, training_folder, tmp_path, cli_args, kwargs):
    command = run_cli(cli, "fit", "--training", str(training_folder), "--name", "same",
                      "--out", str(tmp_path / "cli.xml"), *cli_args)
    result = speclight.fit(training_folder, name="same", out=tmp_path / "py.xml", **kwargs)
    assert (result.atime, result.astep) == (100, 999)
    assert xml_without_comment(open(tmp_path / "py.xml").read()) == \
        xml_without_comment(open(tmp_path / "cli.xml").read())
    cal = speclight.Calibration(result.path)
    summary = command.stdout.splitlines()
    if kwargs.get("crosstalk", "fit") != "fit":
        assert result.crosstalk is None
        if "crosstalk" in kwargs and kwargs["crosstalk"] != "off":
            np.testing.assert_array_equal(
                cal.x_talk_nir_clear_to_fx,
                np.array(CROSSTALK_LIST, dtype=np.float32).astype(np.float64))
        return
    # The held-out errors with and without the correction, as the command reports them.
    x = result.crosstalk
    assert held_out_line("without the correction", x.held_out_without) in summary
    assert held_out_line("fitted", x.held_out_fitted) in summary
    # Each held-out light read by the training set's unit and the default four trimmed units.
    assert x.lights * 5 == x.held_out_without.count and x.drawn_units == 0
    assert f"crosstalk, cross-validated over the training lights ({x.lights} held out, each " \
           f"read by the training set's own unit, {x.trimmed_units} units of 5 % sensitivity spread, " \
           f"trimmed under {x.trim_reference}; {x.scorings} scorings):" in summary
    assert (held_out_line("kept", x.held_out_with) in summary) == x.kept
    if not x.kept:
        assert x.held_out_with == x.held_out_without
    np.testing.assert_array_equal(
        cal.x_talk_nir_clear_to_fx,
        np.asarray(x.x_talk_nir_clear_to_fx, dtype=np.float32).astype(np.float64))


@pytest.mark.parametrize("call, text", [
    (lambda t: speclight.fit(t, a_gain=300), "a_gain must be a whole number 0..10"),
    (lambda t: speclight.fit(t, flicker_sample_rate=40000), "flicker_sample_rate"),
    (lambda t: speclight.fit(t, crosstalk_units=101), "crosstalk_units"),
    (lambda t: speclight.fit(t, ridge=float("nan")), "ridge must be a finite number"),
    (lambda t: speclight.fit(t, crosstalk_unit_spread=50), "crosstalk_unit_spread"),
    (lambda t: speclight.fit(t, regularisation="cv", cv_folds=1), "cv_folds"),
    # The masks default to the training folder's; a training file has none beside it.
    (lambda t: speclight.fit(t / "training.csv", crosstalk="off"),
     "masks is needed when training names a file, not a folder"),
    (lambda t: speclight.simulate(None, speclight.light_source("daylight:D65"), gain=5, lux=0),
     "the illuminance to scale to must be a finite number above 0 lx, not 0"),
    (lambda t: speclight.simulate(None, speclight.light_source("daylight:D65"), gain=5,
                                  lux=float("inf")), "lux must be a finite number"),
    (lambda t: speclight.simulate(None, speclight.light_source("daylight:D65"), gain=-1),
     "gain"),
    (lambda t: speclight.simulate(None, speclight.light_source("daylight:D65"), gain=5.7),
     "gain"),
    (lambda t: speclight.light_source("daylight:D65", lux=-1), "above 0 lx, not -1"),
    # An empty out is no file name (the command's "cannot write ''"), not "no output".
    (lambda t: speclight.fit(t, out="", crosstalk="off"), "cannot write '': the file has no name"),
    # Not "channel F1 is 0 in every training sample": the setting is named.
    (lambda t: speclight.fit(t, crosstalk=[float("nan")] * 10),
     "x_talk_nir_clear_to_fx position 1: nan is not a finite number"),
    # The library would give these the CCT of its table's first row.
    (lambda t: speclight.cct_duv(np.nan, 1, 1), "X = nan is not a finite number"),
    (lambda t: speclight.cct_duv(1e308, 1e308, 1e308), "past the largest double"),
    (lambda t: speclight.color_values(np.full(401, np.inf)), r"spectrum\[0\] = inf"),
], ids=["a_gain 300", "flicker 40000", "crosstalk units 101", "ridge NaN", "spread 50 %",
        "cv_folds 1", "masks of a training file", "lux 0", "lux inf", "gain -1", "gain 5.7", "light at -1 lx", "out empty", "crosstalk NaN",
        "cct_duv NaN", "cct_duv overflow", "color_values inf"])
def test_settings_the_command_refuses_are_refused(training_folder, call, text):
    # What the command's options refuse (exit 2) would otherwise be written as something
    # else (a_gain 300 loads as 44) or give counts of no light.
    with pytest.raises(ValueError, match=text):
        call(training_folder)


@pytest.mark.parametrize("regularisation, crosstalk", [("given", "off"), ("given", "fit"),
                                                     ("cv", "off")])
def test_a_training_set_without_counts_is_refused_by_name(regularisation, crosstalk):
    # Not read as counts of 0 ("F1 is 0 in every training sample"), on every road in.
    spectra = np.stack([speclight.light_source("planck:%d" % t, lux=500.0)
                        for t in range(2200, 7000, 400)])
    masks = {"names": ["A"], "types": ["incandescent"], "cct_k": [2856.0],
             "spectra": spectra[:1]}
    with pytest.raises(ValueError, match="training sample 'training_1' has no counts"):
        speclight.fit({"spectra": spectra}, masks, mask_spectra="reference",
                      regularisation=regularisation, crosstalk=crosstalk)


def test_fit_writes_only_what_loads_back_and_never_over_its_input(training_folder, tmp_path):
    # A mask name longer than the record's 511 bytes would load cut short: the file is not
    # written, as the command does not write it (a mask list names the field; arrays have
    # no file, and the written file's check against the loader refuses it).
    lights = [("planck:%d" % t, 500.0) for t in range(2200, 7000, 400)] + \
             [("daylight:%d" % t, 500.0) for t in range(4000, 12000, 2000)]
    spectra = np.stack([speclight.light_source(s, lux=lux) for s, lux in lights])
    counts = np.stack([speclight.simulate(None, s, gain=7) for s in spectra])
    training = {"spectra": spectra, "counts": counts, "gain": 7, "atime": 100, "astep": 999}
    masks = {"names": ["m" * 1000], "types": ["incandescent"], "cct_k": [2856.0],
             "spectra": spectra[:1], "counts": counts[:1], "gain": 7, "atime": 100, "astep": 999}
    out = tmp_path / "long.xml"
    with pytest.raises(ValueError, match="does not load back as written"):
        speclight.fit(training, masks, out=out, crosstalk="off")
    assert not out.exists()
    # An out that is the training set itself.
    training_file = training_folder / "training.csv"
    before = training_file.read_bytes()
    with pytest.raises(ValueError, match="is the file that training names"):
        speclight.fit(training_folder, out=training_file, crosstalk="off")
    assert training_file.read_bytes() == before
    # Or a spectrum of another unit's set that the crosstalk search reads.
    unit_spectrum = next((training_folder / "spectra").iterdir())
    before = unit_spectrum.read_bytes()
    with pytest.raises(ValueError, match="is the file that unit_training names"):
        speclight.fit(training, masks, out=unit_spectrum, unit_training=[training_folder],
                      crosstalk_units=0, crosstalk="off")
    assert unit_spectrum.read_bytes() == before
    # Or one of the spectra the set names.
    spectrum_file = next((training_folder / "spectra").iterdir())
    before = spectrum_file.read_bytes()
    with pytest.raises(ValueError, match="is the file that training names"):
        speclight.fit(training_folder, out=spectrum_file, crosstalk="off")
    assert spectrum_file.read_bytes() == before
    # "-" is a file of that name, not the process's standard output.
    here = os.getcwd()
    os.chdir(tmp_path)
    try:
        result = speclight.fit(training_folder, out="-", crosstalk="off")
    finally:
        os.chdir(here)
    assert (tmp_path / "-").read_text() == result.xml


def sixteen_lights():
    lights = [("planck:%d" % t, 500.0) for t in range(2200, 7000, 400)] + \
             [("daylight:%d" % t, 500.0) for t in range(4000, 12000, 2000)]
    spectra = np.stack([speclight.light_source(s, lux=lux) for s, lux in lights])
    counts = np.stack([speclight.simulate(None, s, gain=7) for s in spectra])
    training = {"spectra": spectra, "counts": counts, "gain": 7, "atime": 100, "astep": 999}
    masks = {"names": ["A"], "types": ["incandescent"], "cct_k": [2856.0],
             "spectra": spectra[:1], "counts": counts[:1], "gain": 7, "atime": 100, "astep": 999}
    return training, masks


@pytest.mark.parametrize("out", [None, "fitted.xml"], ids=["no out", "out"])
def test_a_fit_that_cannot_measure_its_training_set_is_refused(tmp_path, out):
    # A dark training light (every count 0) fits, but the file cannot measure it: the
    # command refuses such a file after reading it back, and so does the package, whether
    # it writes the file or not.
    training, masks = sixteen_lights()
    training["counts"] = training["counts"].copy()
    training["counts"][0] = 0
    path = None if out is None else tmp_path / out
    with pytest.raises(ValueError, match="training sample 'training_1': the fitted calibration "
                                         "cannot measure it"):
        speclight.fit(training, masks, out=path, crosstalk="off")
    assert path is None or not path.exists()


def test_masks_without_counts_are_told_the_keyword_that_takes_their_spectra():
    training, masks = sixteen_lights()
    del masks["counts"]
    with pytest.raises(ValueError, match='has no counts to reconstruct its spectrum from '
                                         r'\(use mask_spectra="reference"'):
        speclight.fit(training, masks, crosstalk="off")


def test_cv_folds_reach_the_cross_validation():
    # 16 lights: 16 folds hold one light each; 17 would leave a fold without any.
    training, masks = sixteen_lights()
    speclight.fit(training, masks, crosstalk="off", regularisation="cv", cv_folds=16)
    with pytest.raises(ValueError, match="cross-validation with 17 folds"):
        speclight.fit(training, masks, crosstalk="off", regularisation="cv", cv_folds=17)


def test_a_calibration_is_the_file_as_loaded(example_path, tmp_path):
    # load_calibration hands one object to every caller: nothing of it can be changed.
    cal = speclight.Calibration(example_path)
    with pytest.raises(AttributeError, match="read-only"):
        cal.a_gain = 3
    with pytest.raises(ValueError):
        cal.lux_corr_coeff.setflags(write=True)
    cal.mask_names[0] = "X"
    assert cal.mask_names[0] == "A"
    # A channel named twice loads (with a warning), but counts in its order would fill one
    # channel twice: simulate refuses it as the command does.
    text = open(example_path).read()
    duplicated = tmp_path / "dup.xml"
    duplicated.write_text(text.replace("<channel_config>F1,F2,", "<channel_config>F1,F1,"))
    with pytest.raises(ValueError, match="channel list: F1 is named twice"):
        speclight.simulate(None, speclight.light_source("daylight:D65", lux=500), gain=9,
                           calibration=duplicated)


def test_simulate_checks_its_arguments_before_the_counts(example_path):
    # Counts at full scale are never made for a call that is refused: no warning first.
    bright = speclight.light_source("daylight:D65", lux=1e6)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for kwargs in [{"channels": ["F1"]}, {"calibration": example_path + ".missing"},
                       {"noise_seed": -1}, {"atime": 256}]:
            with pytest.raises(ValueError):
                speclight.simulate(None, bright, gain=10, **kwargs)


def test_a_path_with_a_nul_character_is_refused(example_path):
    # The toolkit opens paths as C strings, which end at the NUL: the example would load
    # under a name that is not its own.
    for call in (speclight.Calibration, speclight.check, speclight.load_calibration):
        with pytest.raises(ValueError, match="NUL"):
            call(example_path + "\0junk")


def test_a_file_name_that_is_no_utf8_loads(example_path, tmp_path):
    # As bytes, and as the str os.listdir gives for it (with surrogates).
    name = os.path.join(os.fsencode(tmp_path), b"cal_\xff.xml")
    with open(example_path, "rb") as f, open(name, "wb") as g:
        g.write(f.read())
    for path in (name, os.fsdecode(name)):
        assert speclight.check(path).verdict == "loads"
        assert len(speclight.Calibration(path).mask_names) == 13


def test_whole_numbers_of_any_real_type_are_taken():
    d65 = speclight.light_source("daylight:D65", lux=500)
    np.testing.assert_array_equal(
        speclight.simulate(None, d65, gain=np.int64(5), atime=np.float32(100), astep=999.0),
        speclight.simulate(None, d65, gain=5, atime=100, astep=999))


def test_wavelengths_stay_read_only():
    with pytest.raises(ValueError):
        speclight.WAVELENGTHS.setflags(write=True)
    assert speclight.WAVELENGTHS[0] == 380 and speclight.WAVELENGTHS[-1] == 1000


def test_fit_refuses_two_crosstalk_lists(training_folder):
    with pytest.raises(ValueError, match="give one of them"):
        speclight.fit(training_folder, crosstalk=CROSSTALK_LIST,
                      x_talk_nir_clear_to_fx=[0.0] * 10)
    with pytest.raises(ValueError, match="10 coefficients"):
        speclight.fit(training_folder, crosstalk=[0.0] * 9)
    with pytest.raises(ValueError, match="objective must be"):
        speclight.fit(training_folder, objective="purple")
    with pytest.raises(ValueError, match="regularisation must be"):
        speclight.fit(training_folder, regularisation="by hand")


def test_fit_of_arrays_measures_its_training_lights(tmp_path):
    lights = [("planck:%d" % t, 200.0 * (1 + k % 5)) for k, t in
              enumerate(range(2200, 7000, 200))] + \
             [("daylight:%d" % t, 400.0) for t in range(4000, 12000, 1000)]
    spectra = np.stack([speclight.light_source(s, lux=lux) for s, lux in lights])
    counts = np.stack([speclight.simulate(None, s, gain=7) for s in spectra])
    training = {"spectra": spectra, "counts": counts, "gain": 7, "atime": 100, "astep": 999}
    masks = {"names": ["A", "D65"], "types": ["incandescent", "daylight"],
             "cct_k": [2856.0, 6504.0], "spectra": spectra[[3, -3]], "counts": counts[[3, -3]],
             "gain": 7, "atime": 100, "astep": 999}
    result = speclight.fit(training, masks, out=tmp_path / "fitted.xml")
    cal = speclight.Calibration(result.path)
    m = cal.measure(counts, gain=7)
    true_lux = np.array([lux for _, lux in lights])
    assert np.all(np.abs(m.lux / true_lux - 1) < 0.05)
    with pytest.raises(ValueError, match="training"):
        speclight.fit({**training, "spectra": spectra[:3], "counts": counts[:3]}, masks)
    # A weight of 2 is the light listed twice; a weight of 0 is refused.
    n = len(lights)
    weighted = speclight.fit({**training, "weight": [2.0] + [1.0] * (n - 1)}, masks,
                             crosstalk="off")
    twice = speclight.fit({**training, "spectra": np.vstack([spectra, spectra[:1]]),
                           "counts": np.vstack([counts, counts[:1]])}, masks, crosstalk="off")
    np.testing.assert_allclose(speclight_matrix(weighted.xml), speclight_matrix(twice.xml),
                               rtol=1e-5, atol=1e-12)
    with pytest.raises(ValueError, match="weight"):
        speclight.fit({**training, "weight": 0.0}, masks, crosstalk="off")
    # Spectra in mW/m²/nm: the fit warns, as the command does.
    with pytest.warns(UserWarning, match="training: the training spectra give .* brighter "
                                         "than direct sunlight"):
        speclight.fit({**training, "spectra": spectra * 1000.0}, masks, crosstalk="off")


def speclight_matrix(xml):
    """The calibration_matrix numbers of a calibration file's text."""
    text = xml.split("<calibration_matrix>")[1].split("</calibration_matrix>")[0]
    return np.array([float(v) for v in text.replace("\n", ",").split(",") if v.strip()])
