"""Calibration.measure: bit for bit what `speclight measure --format csv` and the C library
give, the shapes and dtypes, the errors for bad inputs and files, threads and the GIL."""

import copy
import ctypes
import os
import pickle
import signal
import sys
import threading
import time
import tracemalloc
import warnings

import numpy as np
import pytest

import speclight
from conftest import SOURCE_DIR, random_counts, read_cli_csv, run_cli, write_samples

DOUBLE_FIELDS = [("lux", "lux"), ("cct", "cct_K"), ("duv", "duv"), ("x", "x"), ("y", "y"),
                 ("weighted_cct", "weighted_cct_K"), ("similarity", "similarity")]
FLOAT_FIELDS = [("output_lux", "output_lux"), ("output_cct", "output_cct")]


def assert_same_as_cli(m, rows, index):
    """Every measured field of sample index[k] equals row k of the command's CSV."""
    index = np.asarray(index)
    assert np.all(m.code[index] == 0)
    for field, column in DOUBLE_FIELDS:
        expected = np.array([float(r[column]) for r in rows])
        np.testing.assert_array_equal(getattr(m, field)[index], expected, err_msg=field)
    for field, column in FLOAT_FIELDS:
        # 9 significant digits read back as a double and narrowed give the same float.
        expected = np.array([float(r[column]) for r in rows]).astype(np.float32)
        np.testing.assert_array_equal(getattr(m, field)[index], expected, err_msg=field)
    np.testing.assert_array_equal(m.valid[index], [r["valid"] == "1" for r in rows])
    np.testing.assert_array_equal(m.output_valid[index], [int(r["output_valid"]) for r in rows])
    assert list(m.mask_type[index]) == [r["mask_type"] for r in rows]
    assert list(m.mask_name[index]) == [r["mask_name"] for r in rows]


def test_bundled_samples_equal_the_command(cli, calibration, example_path):
    samples = os.path.join(SOURCE_DIR, "data", "samples", "example.csv")
    result = run_cli(cli, "measure", "--calibration", example_path, "--format", "csv", samples)
    assert result.returncode == 0, result.stderr
    rows = read_cli_csv(result.stdout)

    import csv
    with open(samples) as f:
        table = list(csv.DictReader(line for line in f if not line.startswith("#")))
    counts = [[int(r[name]) for name in calibration.channel_names] for r in table]
    gains = [int(r["gain"]) for r in table]
    m = calibration.measure(counts, gain=gains)

    assert [r["name"] for r in rows] == [r["name"] for r in table]
    assert_same_as_cli(m, rows, range(len(table)))
    # The command's lines, texts and all, from the package's own formatter.
    assert m.csv_rows([r["name"] for r in table]) == \
        [line.split(",", 1)[1] for line in result.stdout.splitlines()[1:]]


def test_random_counts_equal_the_command(cli, calibration, example_path, tmp_path):
    rng = np.random.default_rng(20240917)
    n = 100_000
    counts = random_counts(rng, n)
    gains = rng.integers(0, 11, size=n)
    samples = tmp_path / "random.csv"
    write_samples(samples, [f"s{i}" for i in range(n)], counts, gains, calibration.channel_names)

    result = run_cli(cli, "measure", "--calibration", example_path, "--format", "csv",
                     str(samples))
    rows = read_cli_csv(result.stdout)
    m = calibration.measure(counts, gain=gains, threads=4)

    measured = [int(r["name"][1:]) for r in rows]
    refused = np.setdiff1d(np.arange(n), measured)
    # The command skips (exit status 3) exactly the samples the package marks refused.
    assert result.returncode == (3 if refused.size else 0)
    assert refused.size > 0
    np.testing.assert_array_equal(np.flatnonzero(m.code != 0), refused)
    assert set(np.unique(m.code[refused])) <= {-2, -3}
    for field in ("lux", "cct", "duv", "x", "y", "weighted_cct", "similarity", "output_lux",
                  "output_cct"):
        assert np.all(np.isnan(getattr(m, field)[refused])), field
    assert not m.valid[refused].any() and np.all(m.mask_name[refused] == "")
    assert_same_as_cli(m, rows, measured)
    # The package's CSV rows are the command's lines, the refused samples left out as the
    # command leaves them out.
    assert m.csv_rows([f"s{i}" for i in range(n)]) == \
        [line.split(",", 1)[1] for line in result.stdout.splitlines()[1:]]
    with pytest.raises(TypeError, match="not one str"):
        m.csv_rows("s" * n)  # n one-letter names, had it been taken as a sequence
    # Indexed as its arrays are: a mask, a slice, one sample.
    measured_only = m[m.code == 0]
    assert len(measured_only) == int(np.count_nonzero(m.code == 0))
    np.testing.assert_array_equal(measured_only.lux, m.lux[m.code == 0])
    assert list(measured_only.mask_name) == list(m.mask_name[m.code == 0])
    assert measured_only.mask_name.dtype == object and m[0].mask_type.dtype == object
    first = int(np.flatnonzero(m.code == 0)[0])
    assert m[1:3].shape == (2,) and m[first].shape == () and m[first].cct == m.cct[first]
    assert measured_only.csv_rows() == m.csv_rows()


class SpecInput(ctypes.Structure):
    _fields_ = [("counts", ctypes.c_uint32 * 10), ("gain", ctypes.c_uint32)]


class SpecOutput(ctypes.Structure):
    _fields_ = [("lux", ctypes.c_float), ("cct", ctypes.c_float), ("valid", ctypes.c_uint8)]


class SpecMask(ctypes.Structure):
    _fields_ = [("type", ctypes.c_char * 512), ("name", ctypes.c_char * 512),
                ("cct", ctypes.c_double), ("spectrum", ctypes.c_double * 401)]


class SpecParam(ctypes.Structure):
    _fields_ = [("channel_config", ctypes.c_int32 * 10),
                ("white_balance_data", ctypes.c_double * 10),
                ("calibration_matrix", ctypes.c_double * 6210),
                ("spec_value_scaling", ctypes.c_double * 10),
                ("x_talk_nir_clear_to_fx", ctypes.c_double * 10),
                ("lux_corr_coeff", ctypes.c_double * 4), ("a_gain", ctypes.c_uint8),
                ("flicker_sample_rate", ctypes.c_int16), ("masks", ctypes.POINTER(SpecMask)),
                ("mask_count", ctypes.c_uint32)]


def test_equals_the_shared_library_called_through_ctypes(library_path, calibration,
                                                        example_path):
    """The service's own calls on libspeclight.so: set-up, then the entry point and the
    CCT and lux pipeline per sample."""
    lib = ctypes.CDLL(library_path)
    lib.spec_calculate_cct_ev.restype = ctypes.c_int32
    dp = ctypes.POINTER(ctypes.c_double)
    p = SpecParam()
    assert lib.spec_param_load_from_xml(
        example_path.encode(), p.channel_config, p.white_balance_data, p.calibration_matrix,
        p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.lux_corr_coeff,
        ctypes.byref(p, SpecParam.a_gain.offset),
        ctypes.byref(p, SpecParam.flicker_sample_rate.offset),
        ctypes.byref(p, SpecParam.masks.offset),
        ctypes.byref(p, SpecParam.mask_count.offset)) == 0
    mask_min, mask_max, mask_data = dp(), dp(), ctypes.POINTER(dp)()
    assert lib.InitData(p.masks, ctypes.byref(mask_min), ctypes.byref(mask_max),
                        ctypes.c_uint16(p.mask_count), ctypes.byref(mask_data)) == 0

    rng = np.random.default_rng(7)
    counts = random_counts(rng, 3000)
    gains = rng.integers(0, 11, size=len(counts))
    m = calibration.measure(counts, gain=gains)
    for i in range(len(counts)):
        sample = SpecInput((ctypes.c_uint32 * 10)(*map(int, counts[i])), int(gains[i]))
        p.a_gain = int(gains[i])
        out = SpecOutput()
        code = lib.CalcAS7341CCTAndLux(ctypes.byref(sample), ctypes.byref(out), ctypes.byref(p),
                                       ctypes.byref(mask_data), ctypes.byref(mask_min),
                                       ctypes.byref(mask_max))
        valid, cct, lux = ctypes.c_uint8(), ctypes.c_double(), ctypes.c_double()
        pipeline = lib.spec_calculate_cct_ev(
            ctypes.byref(sample), ctypes.byref(p), p.white_balance_data, p.lux_corr_coeff,
            ctypes.c_uint32(int(gains[i])), ctypes.c_uint8(int(gains[i])), p.spec_value_scaling,
            p.x_talk_nir_clear_to_fx, p.calibration_matrix, ctypes.byref(valid),
            ctypes.byref(cct), ctypes.byref(lux))
        if m.code[i] != 0:
            assert code == -1 and (pipeline != 0 or m.code[i] == -3)
            continue
        assert code == 0 and pipeline == 0
        assert (out.lux, out.cct, out.valid) == \
            (m.output_lux[i], m.output_cct[i], m.output_valid[i]), i
        assert lux.value == m.lux[i], i


def test_equals_the_module_s_direct_loop(calibration, example_path):
    rng = np.random.default_rng(11)
    counts = random_counts(rng, 5000)
    gains = rng.integers(0, 11, size=len(counts)).astype(np.uint8)
    m = calibration.measure(counts, gain=gains)
    d = speclight._speclight._direct_measure(example_path, counts, gains)
    ok = d["entry_code"] == 0
    np.testing.assert_array_equal(ok, m.code == 0)
    for field in ("output_lux", "output_cct", "output_valid", "weighted_cct", "similarity"):
        np.testing.assert_array_equal(d[field][ok], getattr(m, field)[ok], err_msg=field)


def test_shapes_and_dtypes(calibration):
    one = [67, 143, 308, 565, 853, 1284, 2220, 3126, 7208, 9331]
    dtypes = {"lux": np.float64, "cct": np.float64, "valid": np.bool_, "duv": np.float64,
              "x": np.float64, "y": np.float64, "weighted_cct": np.float64,
              "similarity": np.float64, "mask_index": np.int32, "mask_type": np.object_,
              "mask_name": np.object_, "output_lux": np.float32, "output_cct": np.float32,
              "output_valid": np.uint8, "code": np.int32}
    for counts, shape in [(one, ()), ([one] * 3, (3,)), (np.zeros((0, 10), np.uint16), (0,))]:
        m = calibration.measure(counts)
        for field, dtype in dtypes.items():
            value = getattr(m, field)
            assert value.shape == shape and value.dtype == dtype, (field, shape)
    single = calibration.measure(one, gain=10)
    batch = calibration.measure(np.array([one, one], dtype=np.float64), gain=[10, 10])
    assert single.mask_name == batch.mask_name[1] in calibration.mask_names
    assert single.lux == batch.lux[0]
    # The calibration's own gain code when none is given.
    assert calibration.measure(one).lux == calibration.measure(one, gain=calibration.a_gain).lux
    assert calibration.spectrum(one).shape == (621,)
    assert calibration.spectrum([one] * 4).shape == (4, 621)


@pytest.mark.parametrize("counts, gain, error, text", [
    (np.zeros(9), None, ValueError, "shape"),
    (np.zeros((2, 3, 10)), None, ValueError, "shape"),
    (np.zeros((2, 11)), None, ValueError, "shape"),
    ([[-5] + [0] * 9], None, ValueError, "negative"),
    ([[0.5] + [0] * 9], None, ValueError, "not a whole number"),
    ([[np.nan] + [0] * 9], None, ValueError, "not a whole number"),
    ([[2 ** 32] + [0] * 9], None, ValueError, "exceeds"),
    (np.array([[2 ** 40] * 10], dtype=np.uint64), None, ValueError, "exceeds"),
    ([["a"] * 10], None, TypeError, "whole numbers"),
    ([[0] * 10], 11, ValueError, "0..10"),
    ([[0] * 10], -1, ValueError, "0..10"),
    ([[0] * 10] * 2, [1, 2, 3], ValueError, "one per sample"),
    ([[0] * 10], 2.5, ValueError, "whole numbers"),
    ([[2 ** 64] * 10], None, ValueError, "outside 0..4294967295"),
    (np.ma.masked_array([[100] * 10], mask=[[1] + [0] * 9]), None, ValueError, "masked"),
    ([[100] * 10] * 2, np.ma.masked_array([9, 0], mask=[0, 1]), ValueError, "masked"),
    # One sample's counts are indexed by channel alone.
    ([0, 0, 0, np.nan] + [0] * 6, None, ValueError, r"^counts\[3\] = nan is not"),
    ([0, 0, 0, -1] + [0] * 6, None, ValueError, r"^counts\[3\] = -1 is negative"),
    # A nullable column's missing value (pandas' <NA> comes as None without pandas).
    (np.array([[100] * 9 + [None]], dtype=object), None, ValueError,
     r"^counts\[0, 9\] is missing \(None\)"),
    ([[100] * 10] * 2, np.array([9, None], dtype=object), ValueError,
     r"^gain\[1\] is missing"),
], ids=["9 channels", "3-d", "11 channels", "negative", "fractional", "NaN", "2^32",
        "uint64 beyond", "text", "gain 11", "gain -1", "gain count", "gain fractional",
        "beyond numpy's integers", "masked", "masked gain", "one sample NaN",
        "one sample negative", "missing count", "missing gain"])
def test_bad_inputs_are_refused_with_the_reason(calibration, counts, gain, error, text):
    with pytest.raises(error, match=text):
        calibration.measure(counts, gain=gain)


@pytest.mark.parametrize("threads", [0, 1025, 2 ** 32, 1.5])
def test_thread_counts_outside_the_commands_range_are_refused(calibration, threads):
    # As `speclight measure --threads` (1..1024): a count the system cannot start would
    # otherwise end the interpreter.
    with pytest.raises(ValueError, match="threads must be a whole number 1..1024"):
        calibration.measure([[1000] * 10], threads=threads)


def test_a_result_that_is_not_a_number_is_not_a_success(cli, example_path, tmp_path):
    """A calibration whose white balance is not a number loads; the library measures, but
    the lux is NaN. The command skips such a sample; the package marks it NOT_A_NUMBER,
    and csv_rows leaves it out as the command does."""
    text = open(example_path).read()
    start = text.index("<white_balance_data>") + len("<white_balance_data>")
    text = text[:start] + "nan" + text[text.index(",", start):]
    path = tmp_path / "nan_white_balance.xml"
    path.write_text(text)
    m = speclight.Calibration(path).measure([[1000] * 10, [2000] * 10])
    assert list(m.code) == [1, 1] and speclight.RESULT_CODES[1] == "NOT_A_NUMBER"
    assert np.isnan(m.lux).all()
    assert m.csv_rows() == []
    command = run_cli(cli, "measure", "--calibration", str(path), "--counts",
                      ",".join(["1000"] * 10), check=False)
    assert command.returncode == 1 and "not a number" in command.stderr


def test_largest_counts_are_accepted(calibration):
    m = calibration.measure(np.full((1, 10), 4294967295, dtype=np.int64))
    assert m.code.shape == (1,)


def test_refused_file_raises_the_checker_s_findings(cli, example_path, tmp_path):
    text = open(example_path).read().replace(
        "<white_balance_data>1,1,1,1,1,1,1,1,1,1</white_balance_data>",
        "<white_balance_data>1,1,1,1,1,1,1,1,1,1,</white_balance_data>")
    refused = tmp_path / "trailing_comma_in_white_balance.xml"
    refused.write_text(text)
    with pytest.raises(speclight.CalibrationError) as caught:
        speclight.Calibration(refused)
    error = caught.value
    checked = speclight.check(refused)
    assert checked.verdict == "refused" and checked.loader_result == -4
    assert error.findings == checked.faults + checked.warnings
    fault = error.findings[0]
    assert fault.severity == "fault" and fault.element == "white_balance_data"
    wb_line = 1 + text[:text.index("<white_balance_data>")].count("\n")
    assert fault.line == wb_line and "11 items" in fault.text
    # The message is the one the command prints.
    result = run_cli(cli, "measure", "--calibration", str(refused), "--counts",
                     "1,2,3,4,5,6,7,8,9,10", check=False)
    assert result.returncode == 1 and str(error) in result.stderr

    with pytest.raises(speclight.CalibrationError, match="cannot read"):
        speclight.Calibration(tmp_path / "missing.xml")


def test_load_calibration_reloads_a_file_rewritten_since(example_path, tmp_path,
                                                         monkeypatch):
    text = open(example_path).read()
    ones = "<white_balance_data>1,1,1,1,1,1,1,1,1,1</white_balance_data>"
    assert ones in text

    def unit_file(folder, factor):
        folder.mkdir(exist_ok=True)
        path = folder / "unit.xml"
        path.write_text(text.replace(ones, ones.replace("1", factor)))
        return path

    path = unit_file(tmp_path, "1")
    first = speclight.load_calibration(path)
    assert speclight.load_calibration(str(path)) is first  # unchanged: loaded once
    # Trimmed again, in place and by a rename over it (as the command writes): the new
    # factors, not the old ones.
    unit_file(tmp_path, "2")
    assert list(speclight.load_calibration(path).white_balance_data) == [2.0] * 10
    replacement = unit_file(tmp_path / "next", "3")
    os.replace(replacement, path)
    assert list(speclight.load_calibration(path).white_balance_data) == [3.0] * 10
    # A relative path names whatever file it names now.
    monkeypatch.chdir(tmp_path / "next")
    unit_file(tmp_path / "next", "4")
    assert list(speclight.load_calibration("unit.xml").white_balance_data) == [4.0] * 10
    monkeypatch.chdir(tmp_path)
    assert list(speclight.load_calibration("unit.xml").white_balance_data) == [3.0] * 10
    with pytest.raises(speclight.CalibrationError, match="cannot read"):
        speclight.load_calibration(tmp_path / "missing.xml")


def guarded(call, *args):
    """call(*args)'s exception, on a thread that the test stops waiting for after a
    minute (a failure guard: reading a pipe or a device would never end)."""
    caught = []

    def run():
        try:
            call(*args)
        except BaseException as error:  # noqa: B036 - handed to the test
            caught.append(error)

    worker = threading.Thread(target=run, daemon=True)
    worker.start()
    worker.join(60)
    assert not worker.is_alive(), f"{call.__name__} still reads"
    return caught[0] if caught else None


def test_load_calibration_refuses_what_the_loader_does_not_read(tmp_path):
    """A pipe, a device or an oversized file: the loader's own refusal, the file unread."""
    fifo = tmp_path / "calibration.fifo"
    os.mkfifo(fifo)
    big = tmp_path / "big.xml"
    with open(big, "wb") as f:
        f.truncate(16 * 1024 * 1024 + 1)
    for path, reason in [(fifo, "not a regular file"), ("/dev/zero", "not a regular file"),
                         (big, "larger than 16 MiB")]:
        error = guarded(speclight.load_calibration, path)
        assert isinstance(error, speclight.CalibrationError) and reason in str(error), path
        assert str(error) == str(guarded(speclight.Calibration, path))


def test_a_file_rewritten_while_it_loads_is_loaded_again(example_path, tmp_path,
                                                          monkeypatch):
    """The Calibration is the content its loader read, and is known by that content."""
    path = tmp_path / "unit.xml"
    text = open(example_path).read()
    path.write_text(text)
    load = speclight._speclight._Calibration

    def load_then_trim_in_place(p):
        loaded = load(p)
        if "<white_balance_data>1," in path.read_text():
            path.write_text(text.replace("<white_balance_data>1,", "<white_balance_data>2,"))
        return loaded

    monkeypatch.setattr(speclight._speclight, "_Calibration", load_then_trim_in_place)
    cal = speclight.load_calibration(path)
    assert cal.white_balance_data[0] == 2.0
    monkeypatch.undo()
    assert speclight.load_calibration(path) is cal


def test_threads_give_the_same_arrays(calibration):
    counts = random_counts(np.random.default_rng(3), 20_000)
    one = calibration.measure(counts, threads=1).to_dict()
    four = calibration.measure(counts, threads=4).to_dict()
    for field in one:
        np.testing.assert_array_equal(one[field], four[field], err_msg=field)


def test_measure_releases_the_gil(calibration):
    """Two Python threads measuring at once take clearly less time than the two calls one
    after the other; with the GIL held they would take as long. The margin is generous and
    the comparison is repeated, so that a busy machine does not fail it."""
    counts = random_counts(np.random.default_rng(5), 60_000)
    calibration.measure(counts[:1000])  # set-ups made before timing

    def both_sequential():
        start = time.perf_counter()
        calibration.measure(counts)
        calibration.measure(counts)
        return time.perf_counter() - start

    def both_at_once():
        workers = [threading.Thread(target=calibration.measure, args=(counts,)) for _ in range(2)]
        start = time.perf_counter()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        return time.perf_counter() - start

    ratios = []
    for _ in range(4):
        ratios.append(both_at_once() / both_sequential())
        if ratios[-1] < 0.8:
            return
    pytest.fail(f"two threads took {ratios} of the sequential time")


def test_counts_at_full_scale_are_warned_of_and_measured(calibration):
    """As the command warns of a file's first count at or above 65535: once per call, the
    sample still measured."""
    counts = np.array([[2540, 4630, 7134, 8807, 9506, 9838, 12882, 13897, 11780, 30527]] * 3)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        calibration.measure(counts)
    counts[1, 9] = 65535
    counts[2, 3] = 70000
    with pytest.warns(speclight.FullScaleWarning) as caught:
        m = calibration.measure(counts)
    assert len(caught) == 1
    name = calibration.channel_names[9]
    assert str(caught[0].message) == (
        f"counts[1, 9] ({name}): count 65535 is at or above full scale: the channel "
        "saturated, and the sample reads less light than there was")
    assert (m.code == 0).all()


def test_a_saturated_batch_costs_little_beyond_its_results(calibration):
    """The full-scale warning names the first saturated count without an index of every
    one: a batch saturated throughout would need 8 bytes per count for it, twice what
    the counts take."""
    n = 100_000
    counts = np.full((n, 10), 70000, dtype=np.uint32)
    with pytest.warns(speclight.FullScaleWarning, match=r"counts\[0, 0\]"):
        calibration.measure(counts[:1])  # the set-up made before tracing
    tracemalloc.start()
    try:
        with pytest.warns(speclight.FullScaleWarning, match=r"counts\[0, 0\]"):
            m = calibration.measure(counts)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    results = sum(v.nbytes for v in m.to_dict().values())
    assert peak - results < 16 * n


@pytest.mark.parametrize("method, binding, rows", [("measure", "_measure", 1000000),
                                                   ("spectrum", "_spectra", 50000)])
def test_ctrl_c_interrupts_a_long_batch(calibration, method, binding, rows):
    """A SIGINT while a long batch is measured (or its spectra reconstructed) ends the
    bindings' call itself with KeyboardInterrupt (not the call's return, long after)."""
    counts = np.tile(random_counts(np.random.default_rng(9), 1000), (rows // 1000, 1))
    outcome = []

    def watch(frame, event, arg):
        if event in ("c_return", "c_exception") and getattr(arg, "__name__", "") == binding:
            outcome.append(event)

    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    measuring = threading.Event()

    def interrupt():
        if measuring.wait(60):
            time.sleep(0.2)
            os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Thread(target=interrupt, daemon=True)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            sys.setprofile(watch)
            try:
                measuring.set()
                getattr(calibration, method)(counts)
            finally:
                sys.setprofile(None)
    finally:
        timer.join(60)  # a failure guard only: the signal goes 0.2 s into the batch
        signal.signal(signal.SIGINT, previous)
    assert outcome == ["c_exception"]


def test_a_pickled_or_copied_calibration_loads_the_same_file_again(calibration, example_path,
                                                                  tmp_path):
    counts = random_counts(np.random.default_rng(13), 500)
    expected = calibration.measure(counts).to_dict()
    for copied in (pickle.loads(pickle.dumps(calibration)), copy.deepcopy(calibration)):
        assert copied.path == os.path.abspath(example_path)
        got = copied.measure(counts).to_dict()
        for field in expected:
            np.testing.assert_array_equal(got[field], expected[field], err_msg=field)
    # Unpickled after the file changed: not silently another calibration.
    path = tmp_path / "unit.xml"
    path.write_bytes(open(example_path, "rb").read())
    pickled = pickle.dumps(speclight.Calibration(path))
    path.write_text(path.read_text().replace("<white_balance_data>1,", "<white_balance_data>2,"))
    with pytest.raises(ValueError, match="changed since the pickled Calibration was loaded"):
        pickle.loads(pickled)


class NamedColumns:
    """What the package sees of a pandas.DataFrame: named columns over a 2-d array."""

    def __init__(self, values, columns):
        self.values, self.columns = np.asarray(values), list(columns)

    def __array__(self, dtype=None):
        return self.values if dtype is None else self.values.astype(dtype)


def named_frames(calibration, counts):
    """The same counts as frames: columns named in another order than the calibration's,
    and a pandas one where pandas is installed."""
    order = list(reversed(calibration.channel_names))
    by_name = dict(zip(calibration.channel_names, counts.T))
    frames = [NamedColumns(np.stack([by_name[c] for c in order], axis=1), order)]
    try:
        import pandas
    except ImportError:
        return frames
    frame = pandas.DataFrame(counts, columns=calibration.channel_names)
    return frames + [frame[order], frame[order].astype("Int64")]


def test_frames_are_read_by_their_channel_names(calibration):
    counts = random_counts(np.random.default_rng(21), 300)
    expected = calibration.measure(counts).to_dict()
    for frame in named_frames(calibration, counts):
        got = calibration.measure(frame).to_dict()
        for field in expected:
            np.testing.assert_array_equal(got[field], expected[field], err_msg=field)
    # Columns that name no channel are positions.
    got = calibration.measure(NamedColumns(counts, range(10)))
    np.testing.assert_array_equal(got.lux, expected["lux"])


@pytest.mark.parametrize("rename, text", [
    ({"NIR": "nir"}, r"column 'nir' is not a channel name \(the channel is 'NIR'"),
    ({"Clear": 9}, "column 9 is not a channel name"),
    ({"F2": "F1"}, "column 'F1' is named twice"),
], ids=["case", "one unnamed", "named twice"])
def test_frames_naming_only_some_channels_are_refused(calibration, rename, text):
    columns = [rename.get(c, c) for c in calibration.channel_names]
    with pytest.raises(ValueError, match=text):
        calibration.measure(NamedColumns(np.ones((2, 10), np.uint32), columns))


def test_a_missing_value_of_a_nullable_frame_is_named(calibration):
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(np.ones((3, 10), np.int64), columns=calibration.channel_names)
    frame = frame.astype("Int64")
    frame.loc[2, "F4"] = pandas.NA
    j = calibration.channel_names.index("F4")
    with pytest.raises(ValueError, match=rf"^counts\[2, {j}\] is missing \(<NA>\)"):
        calibration.measure(frame)
    gain = pandas.Series([9, pandas.NA, 9], dtype="Int64")
    with pytest.raises(ValueError, match=r"^gain\[1\] is missing \(<NA>\)"):
        calibration.measure(np.ones((3, 10)), gain=gain)
