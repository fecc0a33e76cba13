"""speclight: the AS7341 light-measurement library and its host toolkit, in numpy arrays.

The same code as the ``speclight`` command and the colour-sensor service run, called
directly:

    >>> import speclight
    >>> cal = speclight.Calibration(speclight.example_calibration())
    >>> m = cal.measure(counts)          # counts: (N, 10) whole numbers, channel positions
    >>> m.lux, m.cct, m.mask_name        # arrays of N

Counts are always in the calibration's channel positions (the order of its
``channel_config``), as the service hands them to the library. Gain codes are the
sensor's 0..10 (analogue gain 0.5 x 2**code).
"""

from __future__ import annotations

import collections
import hashlib
import math
import numbers
import operator
import os
import stat
import sys
import tempfile
import threading
import warnings
from typing import Any, Dict, List, Optional, Sequence, Union

import numpy as np

from . import _speclight

__all__ = [
    "Calibration",
    "CSV_HEADER",
    "CalibrationError",
    "FullScaleWarning",
    "CheckResult",
    "Finding",
    "CrosstalkResult",
    "FitResult",
    "HeldOutErrors",
    "Measurements",
    "CHANNEL_NAMES",
    "RESULT_CODES",
    "SpectrumToXYZ_380_780",
    "XYZtoCCT_2",
    "XYZtoCCT_10",
    "WAVELENGTHS",
    "cct_duv",
    "check",
    "color_values",
    "evaluate",
    "Evaluation",
    "ErrorFigures",
    "reference_cct",
    "data_dir",
    "example_calibration",
    "fit",
    "library_version",
    "light_source",
    "load_calibration",
    "simulate",
    "trim",
    "TrimMeasurement",
    "TrimReference",
    "TrimResult",
]

# The channels by identity: channel_config[i] is the index into this of position i.
CHANNEL_NAMES = ("F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "NIR", "Clear")
# The library's result codes (spec_error_t), and the package's own for a sample the library
# measured whose lux, CCT or chromaticity is not a number (``speclight measure`` skips it).
RESULT_CODES = {0: "SPEC_OK", -1: "SPEC_ERR_FAIL", -2: "SPEC_ERR_PARAM", -3: "SPEC_ERR_DATA",
                -4: "SPEC_ERR_CONFIG", 1: "NOT_A_NUMBER"}
# The reconstructed spectrum's wavelengths, nm. A view of bytes, which no one can make
# writable again (setflags(write=True) works on an array that owns its memory).
WAVELENGTHS = np.frombuffer(np.arange(380, 1001, dtype=np.int32).tobytes(), dtype=np.int32)

SpectrumToXYZ_380_780 = _speclight.SpectrumToXYZ_380_780
XYZtoCCT_2 = _speclight.XYZtoCCT_2
XYZtoCCT_10 = _speclight.XYZtoCCT_10

_MAX_COUNT = 4294967295
# The host library's own limits and defaults, so that the package refuses and defaults as
# the command does.
_MAX_GAIN_CODE = _speclight._MAX_GAIN_CODE
_MAX_ATIME = _speclight._MAX_ATIME
_MAX_ASTEP = _speclight._MAX_ASTEP
_EXAMPLE_ATIME = _speclight._EXAMPLE_ATIME
_EXAMPLE_ASTEP = _speclight._EXAMPLE_ASTEP
_MAX_THREADS = _speclight._MAX_MEASURE_THREADS  # as `speclight measure --threads`
_MAX_CALIBRATION_FILE_BYTES = _speclight._MAX_CALIBRATION_FILE_BYTES
_MAX_SEED = 2 ** 64 - 1


# The command's option checks, for the same settings given as Python values: whole numbers
# within the option's range (a fraction is not silently cut to a whole one) and finite
# numbers where the command refuses NaN and infinity.
def _whole(value, what: str, low: int, high: int) -> int:
    if isinstance(value, (bool, np.bool_)):
        # True is 1 to operator.index: simulate(gain=True) read at gain code 1.
        raise ValueError(f"{what} must be a whole number {low}..{high}, not {value!r}")
    try:
        number = operator.index(value)
    except TypeError:
        if isinstance(value, numbers.Real) and math.isfinite(value) and float(value).is_integer():
            number = int(value)
        else:
            raise ValueError(f"{what} must be a whole number {low}..{high}, not {value!r}") \
                from None
    if not low <= number <= high:
        raise ValueError(f"{what} must be a whole number {low}..{high}, not {value!r}")
    return number


def _integer(value, what: str, low: int, high: int) -> int:
    # A whole number for the toolkit, which checks the range low..high itself (an
    # exposure's gain, atime and astep, with the row in its message); the message for a
    # value that is no whole number names that range, not the bindings' int.
    try:
        return _whole(value, what, -2 ** 31, 2 ** 31 - 1)
    except ValueError:
        raise ValueError(f"{what} must be a whole number {low}..{high}, not {value!r}") \
            from None


def _finite(value, what: str, low: float = -math.inf, high: float = math.inf) -> float:
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{what} must be a number, not {value!r}") from None
    if not (math.isfinite(number) and low <= number <= high):
        raise ValueError(f"{what} must be a finite number within {low:g}..{high:g}, "
                         f"not {value!r}")
    return number


def _fspath(path) -> Union[str, bytes]:
    """A path for the toolkit, which opens it as a C string: one with a NUL character would
    name another file (the text before it), so it is refused. A name that is no UTF-8 (as
    os.listdir gives it, with surrogates) goes as the bytes the file system holds."""
    path = os.fspath(path)
    if ("\0" if isinstance(path, str) else b"\0") in path:
        raise ValueError(f"a path with a NUL character names no file: {path!r}")
    if isinstance(path, str):
        try:
            path.encode("utf-8")
        except UnicodeEncodeError:
            return os.fsencode(path)
    return path


def _out_path(out) -> Union[str, bytes]:
    """An output path: "-" is a file named "-" here (the package hands back the text), not
    standard output as on the command line."""
    path = _fspath(out)
    if path in ("", b""):
        # Not "no output": an empty setting in a line's configuration must not read as a
        # file written. None means no output.
        raise ValueError("cannot write '': the file has no name (out=None writes nothing)")
    if path in ("-", b"-"):
        return os.path.join("." if isinstance(path, str) else b".", path)
    return path

# An installed package carries the data folder (sensor model, CIE tables, illuminants);
# a build tree uses the source tree's. SPECLIGHT_DATA_DIR still overrides both.
_PACKAGED_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
if os.path.isdir(_PACKAGED_DATA) and not os.environ.get("SPECLIGHT_DATA_DIR"):
    _speclight._set_data_dir(_PACKAGED_DATA)


def data_dir() -> str:
    """The data folder the toolkit reads (sensor model, CIE tables, illuminant spectra)."""
    return _speclight._data_dir()


def example_calibration() -> str:
    """Path of the bundled example calibration file (AS7341_example.xml, 13 masks)."""
    return os.path.join(data_dir(), "calibration", "AS7341_example.xml")


def library_version() -> tuple:
    """(major, minor, patch) of the library (spec_get_library_version)."""
    return _speclight._library_version()


# ---- findings and errors -------------------------------------------------------------

Finding = collections.namedtuple("Finding", "line severity text element item")
Finding.__doc__ = """One finding of the calibration checker.

line: line in the file (0 when unknown); severity: "fault" (the loader refuses the file
for it) or "warning" (loads, but probably a mistake); text: the checker's wording;
element: path of the element ("white_balance_data", "light_sources/mask[2]/cct");
item: list item counted from 1 (0: the whole element)."""


class CalibrationError(ValueError):
    """The library's loader (or the mask preparation) refuses a calibration file.

    str(error) is the message ``speclight measure`` prints; ``findings`` lists the
    checker's faults and warnings (Finding tuples), ``path`` names the file.
    """

    def __init__(self, message: str, findings: Sequence[Finding] = (), path: str = ""):
        super().__init__(message)
        self.findings = list(findings)
        self.path = path


class FullScaleWarning(UserWarning):
    """simulate() gave counts at the sensor's full scale for the exposure: the light is
    too bright for the gain, and those counts are what the sensor would report, not the
    light (``speclight simulate`` prints the same warning)."""


CheckResult = collections.namedtuple(
    "CheckResult", "verdict loader_result faults warnings mask_count unreadable_reason")
CheckResult.__doc__ = """What the checker finds in a calibration file.

verdict: "loads", "refused" or "unreadable"; loader_result: what the library's loader
returns for the file (0 or -4, SPEC_ERR_CONFIG); faults, warnings: lists of Finding;
mask_count: "mask" elements found; unreadable_reason: why the file cannot be read."""


def _findings(raw) -> List[Finding]:
    return [Finding(*f) for f in raw]


def check(path: Union[str, os.PathLike]) -> CheckResult:
    """Check a calibration file as ``speclight check`` does: the loader's verdict and why.

    Never raises for a bad file; the verdict says what the loader makes of it. (A path
    with a NUL character names no file: ValueError.)
    """
    d = _speclight._check(_fspath(path))
    return CheckResult(d["verdict"], d["loader_result"], _findings(d["faults"]),
                       _findings(d["warnings"]), d["mask_count"], d["unreadable_reason"])


# ---- input checks --------------------------------------------------------------------

def _is_missing(value) -> bool:
    # None, or pandas' NA of a nullable column (pandas is loaded when a frame gave it).
    pandas = sys.modules.get("pandas")
    return value is None or (pandas is not None and value is getattr(pandas, "NA", None))


def _by_channel_names(counts, channel_names: Sequence[str]):
    """Counts whose columns carry names (a pandas.DataFrame) in the calibration's channel
    positions: named by channel (F1..F8, NIR, Clear, as a samples file's header names
    them) they go where the calibration has each channel, whatever the frame's order.
    Columns that name no channel (0..9) keep their positions."""
    columns = getattr(counts, "columns", None)
    if columns is None or isinstance(counts, np.ndarray):
        return counts
    names = list(columns)
    folded = {c.casefold(): c for c in CHANNEL_NAMES}
    if not any(isinstance(n, str) and n.casefold() in folded for n in names):
        return counts
    for n in names:
        if not isinstance(n, str) or n not in CHANNEL_NAMES:
            hint = (f" (the channel is {folded[n.casefold()]!r}: names are case-sensitive)"
                    if isinstance(n, str) and n.casefold() in folded else "")
            raise ValueError(f"counts column {n!r} is not a channel name{hint}: name all "
                             "ten columns F1..F8, NIR, Clear, or none of them")
        if names.count(n) > 1:
            raise ValueError(f"counts column {n!r} is named twice")
    missing = [c for c in channel_names if c not in names]
    if missing:
        raise ValueError(f"counts have no column {missing[0]!r}: name all ten columns "
                         "F1..F8, NIR, Clear, or none of them")
    return np.asarray(counts)[:, [names.index(c) for c in channel_names]]


def _as_counts(counts, channel_names: Optional[Sequence[str]] = None) -> tuple:
    """(N, 10) uint32 C-ordered rows and the leading shape of the results. With
    `channel_names` (the channels by position), a frame's named columns are put in
    those positions."""
    if isinstance(counts, np.ma.MaskedArray) and np.ma.is_masked(counts):
        # np.asarray would measure the values under the mask as if they were counts.
        raise ValueError("counts hold masked values: fill them or leave those samples out")
    if channel_names is not None:
        counts = _by_channel_names(counts, channel_names)
    a = np.asarray(counts)
    if a.ndim not in (1, 2) or a.shape[-1] != 10:
        raise ValueError(f"counts must have shape (10,) or (N, 10); got shape {a.shape}")
    lead = a.shape[:-1]

    def where(i, j) -> str:
        # As the caller indexes its counts: one sample's by channel only.
        return f"counts[{j}]" if a.ndim == 1 else f"counts[{i}, {j}]"

    if a.dtype.kind == "O":
        try:
            a = np.array(a.tolist())
        except (TypeError, ValueError) as error:
            raise TypeError(f"counts must be whole numbers: {error}") from None
        if a.dtype.kind == "O":
            # A value missing from a nullable column (pandas' Int64 with <NA>) is not of
            # the wrong kind; whole numbers past what numpy holds (2**64 and more) are out
            # of range.
            flat = a.reshape(-1, 10)
            for i, row in enumerate(flat):
                for j, v in enumerate(row):
                    if _is_missing(v):
                        raise ValueError(f"{where(i, j)} is missing ({v!r}): fill it or "
                                         "leave that sample out")
                    if isinstance(v, int) and not 0 <= v <= _MAX_COUNT:
                        raise ValueError(f"{where(i, j)} = {v!r} is outside 0..4294967295")
            raise TypeError("counts must be whole numbers 0..4294967295")
    kind = a.dtype.kind
    if kind not in "uif":
        raise TypeError(f"counts must be whole numbers 0..4294967295, not {a.dtype}")
    flat = a.reshape(-1, 10)
    if kind == "f":
        bad = ~np.isfinite(flat) | (flat != np.floor(flat))
        if bad.any():
            i = np.argwhere(bad)[0]
            raise ValueError(f"{where(*i)} = {flat[i[0], i[1]]!r} is not a whole number")
    if kind in "if" and flat.size and flat.min() < 0:
        i = np.argwhere(flat < 0)[0]
        raise ValueError(f"{where(*i)} = {flat[i[0], i[1]]!r} is negative")
    if flat.size and (kind == "f" or a.dtype.itemsize > 4 or (kind == "i" and a.dtype.itemsize == 4)) \
            and flat.max() > _MAX_COUNT:
        i = np.argwhere(flat > _MAX_COUNT)[0]
        raise ValueError(f"{where(*i)} = {flat[i[0], i[1]]!r} exceeds 4294967295")
    return np.ascontiguousarray(flat, dtype=np.uint32), lead


def _as_gains(gain, n: int, default: int) -> np.ndarray:
    if gain is None:
        return np.full(n, default, dtype=np.uint8)
    if isinstance(gain, np.ma.MaskedArray) and np.ma.is_masked(gain):
        raise ValueError("gain holds masked values: fill them or leave those samples out")
    g = np.asarray(gain)
    if g.dtype.kind == "O":
        # A nullable integer column (pandas' Int64) comes as objects: its codes as
        # numbers, a missing one named.
        try:
            g = np.array(g.tolist())
        except (TypeError, ValueError):
            raise TypeError("gain must be None, a gain code or an array of codes, not "
                            "object") from None
        for i, v in enumerate(g.reshape(-1) if g.dtype.kind == "O" else ()):
            if _is_missing(v):
                at = "gain" if g.ndim == 0 else f"gain[{i}]"
                raise ValueError(f"{at} is missing ({v!r}): fill it or leave that sample out")
    if g.dtype.kind == "f":
        if not np.all(np.isfinite(g) & (g == np.floor(g))):
            raise ValueError("gain codes must be whole numbers 0..10")
    elif g.dtype.kind not in "ui":
        raise TypeError(f"gain must be None, a gain code or an array of codes, not {g.dtype}")
    if g.ndim == 0:
        g = np.full(n, g)
    elif g.shape != (n,):
        raise ValueError(f"gain must be one code or {n} codes (one per sample); got shape {g.shape}")
    if g.size and (g.min() < 0 or g.max() > _MAX_GAIN_CODE):
        raise ValueError("gain codes must be 0..10")
    return np.ascontiguousarray(g, dtype=np.uint8)


# ---- measurements --------------------------------------------------------------------

class Measurements:
    """The measurements of a batch: one entry per sample, as numpy arrays.

    lux            float64  lx, the CCT and lux pipeline's illuminance
    cct            float64  K, the classification's CCT (0 when not valid)
    valid          bool     the CCT is valid (Duv <= 0.05, inside Robertson's table)
    duv            float64  distance from the Planckian locus in CIE 1960 (u, v), >= 0
                            (the library's Duv has no sign; reference_cct's has)
    x, y           float64  CIE 1931 chromaticity
    weighted_cct   float64  K, the masks' CCTs weighted towards the closest masks
    similarity     float64  100 = exactly the shape of the best mask, lower the further
                            its shape is from every mask (negative for none alike)
    mask_index     int32    index of the best mask (-1 when refused)
    mask_type      str      the best mask's type ("" when refused), object array
    mask_name      str      the best mask's name ("" when refused), object array
    output_lux     float32  the packed record of CalcAS7341CCTAndLux: lux
    output_cct     float32  floor(weighted_cct) + cct / 100000
    output_valid   uint8    1 when the CCT is valid
    code           int32    0, or the result code of the library function that refused
                            the sample (-2 SPEC_ERR_PARAM: no light at all, -3
                            SPEC_ERR_DATA: too little light to classify, -1 out of memory);
                            the float fields of a refused sample are NaN; 1 NOT_A_NUMBER:
                            measured, but lux, CCT or chromaticity is not a number (a
                            calibration whose factors are not numbers), as measured

    For a single sample (counts of shape (10,)) every field is a 0-d array.
    """

    FIELDS = ("lux", "cct", "valid", "duv", "x", "y", "weighted_cct", "similarity",
              "mask_index", "mask_type", "mask_name", "output_lux", "output_cct",
              "output_valid", "code")

    def __init__(self, columns: Dict[str, np.ndarray], mask_types: Sequence[str],
                 mask_names: Sequence[str], shape: tuple):
        index = columns["mask_index"]
        types = np.array(list(mask_types) + [""], dtype=object)
        names = np.array(list(mask_names) + [""], dtype=object)
        columns = dict(columns)
        columns["mask_type"] = types[index]    # -1 picks the trailing ""
        columns["mask_name"] = names[index]
        for field in self.FIELDS:
            setattr(self, field, columns[field].reshape(shape))
        self.shape = shape

    def __len__(self) -> int:
        return int(np.prod(self.shape)) if self.shape else 1

    def __getitem__(self, key) -> "Measurements":
        """The samples that `key` selects, as numpy indexes an array of this shape (a
        slice, indices, a boolean mask such as ``m.code == 0``), as Measurements; one
        index gives a single sample's (0-d fields). As in numpy, a mask must be boolean
        (``m.output_valid == 1``, not the uint8 ``m.output_valid``, which indexes), and a
        slice shares the arrays."""
        if not self.shape:
            raise TypeError("a single sample's Measurements cannot be indexed")
        picked = object.__new__(Measurements)
        for field in self.FIELDS:
            column = getattr(self, field)
            setattr(picked, field, np.asarray(column[key], dtype=column.dtype))
        picked.shape = picked.code.shape
        return picked

    def __repr__(self) -> str:
        refused = int(np.count_nonzero(self.code))
        return f"<speclight.Measurements shape={self.shape} refused={refused}>"

    def to_dict(self) -> Dict[str, np.ndarray]:
        """The fields as a dict of arrays (FIELDS order)."""
        return {f: getattr(self, f) for f in self.FIELDS}

    def to_pandas(self):
        """The fields as a pandas.DataFrame (pandas must be installed)."""
        import pandas
        return pandas.DataFrame({f: np.atleast_1d(v) for f, v in self.to_dict().items()})

    def csv_rows(self, names: Optional[Sequence[str]] = None) -> List[str]:
        """The rows ``speclight measure --format csv`` prints for these samples, without
        the leading line column: name, lux, cct_K, valid, duv, x, y, weighted_cct_K,
        similarity, output_lux, output_cct, output_valid, mask_type, mask_name. Refused samples
        are left out, as the command skips them."""
        # The row is assembled here from the host library's number formatting and CSV
        # quoting (the command's writer, tools/speclight/measurement_output.cpp, assembles
        # its own); tests/test_measure.py pins the two rows together.
        n = len(self)
        if isinstance(names, (str, bytes)):
            # list("s1") would be two names, 's' and '1'.
            raise TypeError("names must be a sequence of names, one per sample, not one str")
        names = [""] * n if names is None else list(names)
        if len(names) != n:
            raise ValueError(f"{len(names)} names for {n} samples")
        flat = {f: np.atleast_1d(getattr(self, f)).reshape(-1) for f in self.FIELDS}
        ok = flat["code"] == 0
        shortest = {f: _speclight._format_shortest(flat[f][ok])
                    for f in ("lux", "cct", "duv", "x", "y", "weighted_cct", "similarity")}
        float9 = {f: _speclight._format_float9(flat[f][ok]) for f in ("output_lux", "output_cct")}
        rows = []
        field = _speclight._csv_field
        for k, i in enumerate(np.flatnonzero(ok)):
            fields = [field(names[i]), shortest["lux"][k], shortest["cct"][k],
                      "1" if flat["valid"][i] else "0", shortest["duv"][k], shortest["x"][k],
                      shortest["y"][k], shortest["weighted_cct"][k],
                      shortest["similarity"][k], float9["output_lux"][k],
                      float9["output_cct"][k], str(int(flat["output_valid"][i])),
                      field(flat["mask_type"][i]), field(flat["mask_name"][i])]
            rows.append(",".join(fields))
        return rows


CSV_HEADER = ("name,lux,cct_K,valid,duv,x,y,weighted_cct_K,similarity,output_lux,output_cct,"
              "output_valid,mask_type,mask_name")


class Calibration:
    """A calibration file loaded and prepared as the service's set-up does it: the
    library's loader (spec_param_load_from_xml), then the mask preparation (InitData).

    Raises CalibrationError when the loader refuses the file (its message and
    ``findings`` are the checker's), or when the masks cannot be prepared.

    The object is read-only (load_calibration hands one to every caller), and the record's
    fields are read-only numpy copies: channel_config (10,) int32,
    white_balance_data, spec_value_scaling, x_talk_nir_clear_to_fx (10,),
    lux_corr_coeff (4,), calibration_matrix (621, 10) (row = wavelength 380..1000 nm),
    a_gain (the file's gain code), flicker_sample_rate; the masks: mask_names,
    mask_types (lists of str), mask_ccts (M,) K, mask_spectra (M, 401), and the prepared
    envelopes mask_min, mask_max (401,).

    One Calibration may be used from several Python threads at once. Pickled (for
    multiprocessing, joblib, dask) or copied, it is loaded again from its file, by
    load_calibration, which refuses a file that changed since this one was loaded.
    """

    def __init__(self, path: Union[str, os.PathLike]):
        path = _fspath(path)
        # The digest of the bytes the loader read: the same before and after the loading,
        # or the file was rewritten meanwhile and those bytes are not known; read again.
        for _ in range(3):
            before = _file_digest(path)
            try:
                c = _speclight._Calibration(path)
            except _speclight._CalibrationRefused as error:
                message, findings = error.args
                raise CalibrationError(message, _findings(findings), path) from None
            digest = _file_digest(path)
            if digest is not None and digest == before:
                break
        else:
            raise CalibrationError(f"cannot read the calibration file {_shown(path)}: it "
                                   "was being rewritten while it was loaded; load it again",
                                   (), path)
        object.__setattr__(self, "_c", c)
        # Read-only: load_calibration hands one object to every caller, so a field changed
        # by one (a_gain = 3) would change every later measurement of all of them.
        fields = {"path": path, "_file": os.path.abspath(path), "_digest": digest,
                  "_mask_names": tuple(self._c.mask_names),
                  "_mask_types": tuple(self._c.mask_types),
                  "a_gain": self._c.a_gain, "flicker_sample_rate": self._c.flicker_sample_rate}
        for name in ("channel_config", "white_balance_data", "spec_value_scaling",
                     "x_talk_nir_clear_to_fx", "lux_corr_coeff", "calibration_matrix",
                     "mask_ccts", "mask_spectra", "mask_min", "mask_max"):
            # A view of bytes: its write flag cannot be set again, as WAVELENGTHS'.
            a = np.asarray(getattr(self._c, name))
            fields[name] = np.frombuffer(a.tobytes(), dtype=a.dtype).reshape(a.shape)
        for name, value in fields.items():
            object.__setattr__(self, name, value)

    def __setattr__(self, name, value):
        raise AttributeError(f"a Calibration is read-only ({name}): it is the file as loaded")

    def __reduce__(self):
        # The loaded set-up lives in the bindings and cannot be pickled; the file can be
        # loaded again, and the digest makes sure it is still the file loaded here.
        return (_reloaded, (self._file, self._digest))

    def _file_as_loaded(self) -> Union[str, bytes]:
        """The file, for the toolkit functions that read it again (evaluate, trim): refused
        when it is no longer the file this Calibration holds, which they would silently
        read in its place."""
        if _file_digest(self._file) != self._digest:
            raise ValueError(f"{_shown(self.path)} changed since it was loaded (or is gone); "
                             "load it again")
        return self._file

    @property
    def mask_names(self) -> List[str]:
        """The masks' names, in the file's order (a new list each time)."""
        return list(self._mask_names)

    @property
    def mask_types(self) -> List[str]:
        """The masks' types, in the file's order (a new list each time)."""
        return list(self._mask_types)

    def __repr__(self) -> str:
        return f"<speclight.Calibration {self.path!r}: {len(self.mask_names)} masks>"

    @property
    def channel_names(self) -> List[str]:
        """The channel names by position ("F1", ..., "Clear" in the file's order)."""
        return [CHANNEL_NAMES[i] for i in self.channel_config]

    def measure(self, counts, gain=None, threads: int = 1) -> Measurements:
        """Measure samples as ``speclight measure`` and the service do.

        Parameters
        counts: shape (10,) for one sample or (N, 10) for N; whole numbers 0..4294967295
            (any integer dtype, or floats holding whole numbers), the sensor's raw counts
            in the calibration's channel positions (see channel_names: the order of its
            channel_config), as the service hands them to the library. A pandas
            DataFrame whose columns are named F1..F8, NIR, Clear (in any order, as a
            samples file's header) is read by those names; a frame naming only some
            channels, or one in another case ("nir"), is refused.
        gain: None (the calibration's a_gain), one gain code 0..10, or N codes; the
            library divides the counts by the analogue gain 0.5 x 2**code.
        threads: how many threads share the batch; they share the calibration's one
            set-up and the loop runs without the GIL. The default, 1, suits a process
            that already runs one worker per processor (a process pool, dask); alone,
            it is slower than ``speclight measure``, whose default is one thread per
            processor: about 4 times on four cores. threads=os.cpu_count() measures as
            the command does, with the same results for every count.

        Returns Measurements, its fields arrays of shape (N,) (0-d for counts of shape
        (10,)), bit for bit what ``speclight measure --format csv`` prints:
            lux            float64  lx, illuminance of the CCT and lux pipeline
            cct            float64  K, the classification's CCT
            valid          bool     the CCT is valid (Duv within 0.05 of the locus and
                                    the chromaticity inside Robertson's table)
            duv            float64  distance from the Planckian locus, CIE 1960 (u, v),
                                    >= 0 (no sign)
            x, y           float64  CIE 1931 chromaticity
            weighted_cct   float64  K, the masks' CCTs weighted by their closeness
            similarity     float64  100 = exactly the best mask's shape, lower (even
                                    negative) the further it is from every mask
            mask_index     int32    the best mask's index (-1 when refused)
            mask_type, mask_name    str (object arrays; "" when refused)
            output_lux     float32  lx   | the packed record of CalcAS7341CCTAndLux:
            output_cct     float32  K    | output_cct = floor(weighted_cct) + cct / 1e5
            output_valid   uint8    0/1  |
            code           int32    the library's result code per sample

        Codes: 0 SPEC_OK; -2 SPEC_ERR_PARAM (the counts give no light at all); -3
        SPEC_ERR_DATA (too little light to classify); -1 SPEC_ERR_FAIL (out of memory);
        1 NOT_A_NUMBER (measured, but the lux, CCT or chromaticity is not a number: a
        calibration whose factors are not numbers; its fields hold what was measured).
        A refused sample is not an exception: it carries its code, NaN in its float
        fields, False/0 in the flags (``speclight measure`` skips it and exits with 3).

        Raises ValueError for a bad shape, negative, fractional, missing or too large
        counts, gain codes outside 0..10, or threads outside 1..1024; TypeError for
        non-numeric counts. Ctrl-C interrupts a long batch (KeyboardInterrupt).
        """
        rows, lead = _as_counts(counts, self.channel_names)
        gains = _as_gains(gain, rows.shape[0], self.a_gain)
        threads = _whole(threads, "threads", 1, _MAX_THREADS)
        full = _speclight._SENSOR_FULL_SCALE
        # One flag per row: a mask of every count (or the indices of all of them) would
        # cost more than the batch itself when a whole batch is saturated.
        hot = rows.max(axis=1) >= full
        if hot.any():
            # As the command warns of a file's first such count (measured as it is).
            i = int(np.argmax(hot))
            j = int(np.argmax(rows[i] >= full))
            where = (f"counts[{j}]" if not lead else f"counts[{i}, {j}]") + \
                f" ({self.channel_names[j]})"
            warnings.warn(_speclight._full_scale_count_warning(where, int(rows[i, j])),
                          FullScaleWarning, stacklevel=2)
        columns = self._c._measure(rows, gains, threads)
        return Measurements(columns, self._mask_types, self._mask_names, lead)

    def spectrum(self, counts, gain=None) -> np.ndarray:
        """The spectra the library reconstructs: shape (N, 621) (or (621,) for one
        sample), W/m²/nm for a calibration fitted in those units, 380..1000 nm at 1 nm
        (WAVELENGTHS). Counts and gain as for measure()."""
        rows, lead = _as_counts(counts, self.channel_names)
        gains = _as_gains(gain, rows.shape[0], self.a_gain)
        return self._c._spectra(rows, gains).reshape(lead + (621,))

    def color_values(self, spectrum) -> Dict[str, np.ndarray]:
        """color_values() with this calibration's lux_corr_coeff."""
        return color_values(spectrum, self.lux_corr_coeff)


def _shown(path) -> str:
    """A path in a message, as the toolkit's messages quote it."""
    return "'" + (os.fsdecode(path) if isinstance(path, bytes) else path) + "'"


def _file_digest(path) -> Optional[bytes]:
    """The digest of a calibration file's bytes; None for what the loader does not read (no
    regular file, or one larger than it reads), which is left to it to report. Nothing is
    opened before the file is known to be a regular one: opening a pipe waits for a
    writer, and a device may never end."""
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):
            return None
        # Without waiting, should a pipe have taken the file's place since.
        fd = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) |
                     getattr(os, "O_CLOEXEC", 0))
    except OSError:
        return None
    with os.fdopen(fd, "rb") as f:
        status = os.fstat(f.fileno())
        if not stat.S_ISREG(status.st_mode) or status.st_size > _MAX_CALIBRATION_FILE_BYTES:
            return None
        try:
            data = f.read(_MAX_CALIBRATION_FILE_BYTES + 1)
        except OSError:
            return None
    if len(data) > _MAX_CALIBRATION_FILE_BYTES:
        return None
    return hashlib.blake2b(data, digest_size=32).digest()


# load_calibration's Calibrations by (path, absolute path, digest of the file's content),
# the most recently used last.
_LOADED: "collections.OrderedDict[tuple, Calibration]" = collections.OrderedDict()
_LOADED_LOCK = threading.Lock()
_LOADED_KEPT = 16


def load_calibration(path: Union[str, os.PathLike]) -> Calibration:
    """A Calibration loaded once per process and file (for workers of a distributed job,
    which measure many partitions with the same file). A file is known by its content, not
    by its name: a path rewritten since (a unit trimmed again, a refit), or a relative path
    that names another file after a change of working directory, is loaded afresh.
    Raises as Calibration does (a pipe, a device or a file larger than the loader reads
    is refused with its message, without being read)."""
    path = _fspath(path)
    # File times are too coarse to tell two writes a few milliseconds apart; the digest of
    # a calibration file costs far less than loading it.
    digest = _file_digest(path)
    if digest is None:
        return Calibration(path)  # which refuses it with the loader's reason
    key = (path, os.path.abspath(path))
    with _LOADED_LOCK:
        cal = _LOADED.get(key + (digest,))
        if cal is not None:
            _LOADED.move_to_end(key + (digest,))
            return cal
    cal = Calibration(path)
    # Kept by the content the loader read, which a rewrite between the digest above and
    # the loading may have made another than `digest`'s.
    with _LOADED_LOCK:
        cal = _LOADED.setdefault(key + (cal._digest,), cal)
        _LOADED.move_to_end(key + (cal._digest,))
        while len(_LOADED) > _LOADED_KEPT:
            _LOADED.popitem(last=False)
    return cal


def _reloaded(path, digest: bytes) -> Calibration:
    # A pickled Calibration, in another process: its file loaded again, the same bytes.
    cal = load_calibration(path)
    if cal._digest != digest:
        raise ValueError(f"{_shown(path)} changed since the pickled Calibration was loaded; "
                         "load it again")
    return cal


# ---- colorimetry -----------------------------------------------------------------------

def cct_duv(X, Y, Z) -> tuple:
    """CCT (K, Robertson's method over XYZtoCCT_2), Duv and the validity flag of CIE 1931
    tristimulus values (spec_calc_cct_delta_uv), broadcast over arrays. Returns
    (cct, duv, valid); where the library refuses (X + 15Y + 3Z == 0) cct and duv are NaN
    and valid False. Values that are not finite, or whose X + 15Y + 3Z overflows, raise
    ValueError: the library would give them a CCT of its table's first row.

    This is the library's CCT, as the service gets it: about one mired below Robertson's
    interpolation (1 / (mired + 1e-6); stored calibrations are tuned to it), and the 1e-6
    added to X + 15Y + 3Z moves it for tristimulus values near 0 (D65's chromaticity with
    Y = 1e-6 reads 9365 K): give X, Y, Z of a light, not of a spectrum scaled to a unit
    area. Duv is the distance from the locus, never negative. The truth that ``speclight
    evaluate`` compares with is reference_cct()."""
    X, Y, Z = np.broadcast_arrays(np.asarray(X, dtype=np.float64),
                                  np.asarray(Y, dtype=np.float64),
                                  np.asarray(Z, dtype=np.float64))
    for values, what in ((X, "X"), (Y, "Y"), (Z, "Z")):
        _check_finite(values, what)
    with np.errstate(over="ignore"):
        denominator = X + 15.0 * Y + 3.0 * Z
    if not np.all(np.isfinite(denominator)):
        raise ValueError("X + 15Y + 3Z is past the largest double: no chromaticity")
    shape = X.shape
    cct, duv, valid = _speclight._cct_duv(X.reshape(-1).copy(), Y.reshape(-1).copy(),
                                          Z.reshape(-1).copy())
    return cct.reshape(shape), duv.reshape(shape), valid.reshape(shape)


def color_values(spectrum, lux_corr_coeff=(0.0, 1.0, 0.0, 0.0)) -> Dict[str, np.ndarray]:
    """The colour values of spectra (spec_calculate_color_space_values): `spectrum` of
    shape (401,) or (N, 401) over 380..780 nm (a 621-point spectrum's first 401 values
    are used).

    X, Y, Z are the sums over 380..780 nm at 1 nm of the spectrum times the CIE 1931
    functions (for W/m²/nm, Y in W/m² weighted by the eye, 1/683 of a lux). With the 4
    lux_corr_coeff c0..c3, lux = max(0, c0 + (c1 + c2² + c3³) · 683 Y): linear in Y, the
    powers falling on the coefficients (default (0, 1, 0, 0): lux = 683 Y). cct, duv and
    valid are cct_duv()'s.

    Returns a dict of arrays X, Y, Z, lux, x, y, u, v (CIE 1976 u', v'), duv, cct (K),
    valid and code (0, or -2 when X + Y + Z is 0: then only X, Y, Z, lux are numbers)."""
    s = np.asarray(spectrum, dtype=np.float64)
    if s.ndim not in (1, 2) or s.shape[-1] not in (401, 621):
        raise ValueError(f"spectrum must have shape (401,), (621,), (N, 401) or (N, 621); "
                         f"got {s.shape}")
    _check_finite(s[..., :401], "spectrum")
    lead = s.shape[:-1]
    out = _speclight._color_values(np.ascontiguousarray(s.reshape(-1, s.shape[-1])),
                                   np.asarray(lux_corr_coeff, dtype=np.float64))
    for name in ("X", "Y", "Z"):
        if not np.all(np.isfinite(out[name])):
            raise ValueError(f"the spectrum's {name} is past the largest double: no colour values")
    return {k: v.reshape(lead) for k, v in out.items()}


def reference_cct(spectrum) -> tuple:
    """The true CCT (K) and Duv of spectra as the samples files' truth columns
    (``true_cct_K``, ``true_duv``) and ``speclight evaluate`` take them: the nearest point
    of the Planckian locus in CIE 1960 (u, v), over 380..780 nm, Duv positive above the
    locus. `spectrum` of shape (621,) or (N, 621). Returns (cct, duv), 0-d arrays for one
    spectrum. The measured CCT is cct_duv()'s, about one mired lower by design, so the
    CCT error evaluate reports includes that offset.

    Raises ValueError for a spectrum with no chromaticity or values that are not finite."""
    s = np.asarray(spectrum, dtype=np.float64)
    if s.ndim not in (1, 2) or s.shape[-1] != 621:
        raise ValueError(f"spectrum must have shape (621,) or (N, 621); got {s.shape}")
    _check_finite(s, "spectrum")
    lead = s.shape[:-1]
    cct, duv = _speclight._reference_cct(np.ascontiguousarray(s.reshape(-1, 621)))
    return cct.reshape(lead), duv.reshape(lead)


# ---- the sensor model, light sources, the fit --------------------------------------------

def light_source(source: str, lux: Optional[float] = None,
                 base_dir: Union[str, os.PathLike] = ".") -> np.ndarray:
    """A reference light on the 380..1000 nm grid, shape (621,): "planck:2700",
    "daylight:6500", "daylight:D65", "file:PATH" (PATH relative to base_dir). Relative
    spectral power, or spectral irradiance in W/m²/nm scaled to `lux` when given."""
    return _speclight._light_source(source, _fspath(base_dir),
                                    None if lux is None else _finite(lux, "lux"))


def _check_finite(values: np.ndarray, what: str) -> None:
    """A spectrum value that is NaN or infinite would come out as counts of 0 or full
    scale, as if it were a light: refused, as the command refuses it in a spectrum file."""
    bad = np.flatnonzero(~np.isfinite(values))
    if bad.size and values.ndim == 0:
        raise ValueError(f"{what} = {values} is not a finite number")
    if bad.size:
        index = np.unravel_index(bad[0], values.shape)
        raise ValueError(f"{what}[{', '.join(map(str, index))}] = {values[index]} "
                         f"is not a finite number")


def _on_grid(wavelengths, values) -> np.ndarray:
    if wavelengths is None:
        v = np.asarray(values, dtype=np.float64)
        if v.shape != (621,):
            raise ValueError("without wavelengths the values must be 621, 380..1000 nm")
        _check_finite(v, "values")
        return v
    w = np.asarray(wavelengths)
    v = np.asarray(values, dtype=np.float64)
    _check_finite(v, "values")
    if w.ndim != 1 or w.shape != v.shape:
        raise ValueError("wavelengths and values must be 1-d arrays of one length")
    if not np.all(w == np.round(w)) or np.any(np.diff(w) != 1):
        raise ValueError("wavelengths must be whole nanometres rising by exactly 1 nm")
    if w.size == 0 or w[0] > 380 or w[-1] < 780:
        raise ValueError("the spectrum must cover at least 380..780 nm")
    grid = np.zeros(621)
    keep = (w >= 380) & (w <= 1000)
    grid[(w[keep] - 380).astype(int)] = v[keep]
    return grid


def _sensor_choice(sensor, window, unit_seed) -> tuple:
    """The bindings' (sensor, window, unit_seed): "" for the bundled model or no window."""
    return ("" if sensor is None else _fspath(sensor), "" if window is None else _fspath(window),
            None if unit_seed is None else _whole(unit_seed, "unit_seed", 0, _MAX_SEED))


def simulate(wavelengths, values, gain: Union[int, str], atime: int = _EXAMPLE_ATIME,
             astep: int = _EXAMPLE_ASTEP,
             lux: Optional[float] = None, noise_seed: Optional[int] = None,
             channels: Optional[Sequence[str]] = None,
             calibration: Union[None, str, "Calibration"] = None,
             sensor: Optional[str] = None, return_gain: bool = False,
             window: Optional[str] = None, unit_seed: Optional[int] = None):
    """The counts the modelled AS7341 reports for a spectral irradiance (W/m²/nm), as
    ``speclight simulate`` gives them.

    wavelengths, values: whole nanometres rising by 1 nm and covering 380..780 nm (0 is
        assumed beyond where the spectrum ends), or wavelengths=None and 621 values;
        a value that is NaN or infinite raises ValueError.
    gain: gain code 0..10, or "auto" (the highest keeping every channel within 80 % of
        full scale). atime 0..255, astep 0..65535: the integration registers.
    lux: scale the spectrum to this illuminance first. noise_seed: add shot noise.
    channels / calibration: the order of the returned counts (default F1..F8, NIR,
        Clear); a Calibration or a calibration path gives its channel positions.
    sensor, window, unit_seed: the sensor model as --sensor, --window and --unit-seed
        make it: a responsivity CSV instead of the bundled model, a cover window's
        transmission CSV, one unit drawn with the model's spreads.

    Returns uint32 counts, shape (10,); with return_gain=True (counts, gain code), the
    code being the automatic choice for gain="auto". Counts at full scale come with a
    FullScaleWarning (``warnings.simplefilter("error", speclight.FullScaleWarning)``
    makes it an exception).
    """
    # Every argument checked before the counts are made: a bad one is refused without a
    # warning about counts that are never returned.
    irradiance = _on_grid(wavelengths, values)
    code = -1 if gain == "auto" else _whole(gain, "gain (a code, or 'auto')", 0, _MAX_GAIN_CODE)
    registers = (_whole(atime, "atime", 0, _MAX_ATIME), _whole(astep, "astep", 0, _MAX_ASTEP))
    seed = None if noise_seed is None else _whole(noise_seed, "noise_seed", 0, _MAX_SEED)
    order = _channel_order(channels, calibration)
    model = _sensor_choice(sensor, window, unit_seed)
    if lux is not None:
        # As the command does it: the spectrum's units do not matter then.
        irradiance = _speclight._scaled_to_lux(irradiance, _finite(lux, "lux"), "the spectrum")
    counts, used, full_scale = _speclight._simulate(irradiance, code, *registers, seed, *model)
    if full_scale:
        # As the command warns: such counts are what the sensor reports, not the light.
        warnings.warn(full_scale, FullScaleWarning, stacklevel=2)
    counts = counts[order]
    return (counts, used) if return_gain else counts


def _channel_order(channels, calibration) -> np.ndarray:
    if calibration is not None:
        if not isinstance(calibration, Calibration):
            calibration = Calibration(calibration)
        order = [int(c) for c in calibration.channel_config]
        # The loader takes a channel named twice (with a warning); counts in such an order
        # would fill one channel twice and lose another.
        for c in order:
            if order.count(c) > 1:
                raise ValueError(f"{calibration.path}: channel list: "
                                 f"{CHANNEL_NAMES[c]} is named twice")
        return np.asarray(order, dtype=np.intp)
    if channels is None:
        return np.arange(10)
    if isinstance(channels, str):
        channels = [c.strip() for c in channels.split(",")]
    order = [CHANNEL_NAMES.index(c) if c in CHANNEL_NAMES else -1 for c in channels]
    if len(order) != 10 or sorted(order) != list(range(10)):
        raise ValueError("channels must name F1..F8, NIR and Clear, each exactly once")
    return np.asarray(order, dtype=np.intp)


FitResult = collections.namedtuple("FitResult", "xml atime astep lux_scale path crosstalk")
FitResult.__doc__ = """A fitted calibration: xml (the file's text), the ATIME and ASTEP
shared by the training counts, lux_scale (c1 before rounding), path (where it was
written, or None), crosstalk (CrosstalkResult when the crosstalk was searched for,
crosstalk="fit"; None otherwise)."""

HeldOutErrors = collections.namedtuple(
    "HeldOutErrors", "score cct_median_abs cct_p95_abs lux_median_abs lux_p95_abs count")
HeldOutErrors.__doc__ = """The errors of one setting of the crosstalk coefficients on the
held-out training lights of the cross-validation, in per cent of the truth: the median and
95th percentile of |CCT error| and |illuminance error|; score = mean |CCT error| + mean
|illuminance error| (a light without a valid CCT counts 50 %); count: lights held out."""

CrosstalkResult = collections.namedtuple(
    "CrosstalkResult", "kept held_out_without held_out_fitted held_out_with "
    "x_talk_nir_clear_to_fx spec_value_scaling fitted_x_talk fitted_scaling scorings "
    "lights trimmed_units drawn_units trim_reference")
CrosstalkResult.__doc__ = """The crosstalk search of a fit, as ``speclight fit`` reports it.

kept: the correction went into the calibration (it beats the uncorrected held-out score by
1 % and neither median gets worse); held_out_without, held_out_fitted, held_out_with:
HeldOutErrors without the correction, of the search's result, and of what is kept (equal
to held_out_without when nothing is); x_talk_nir_clear_to_fx, spec_value_scaling (10,):
what the calibration carries, by channel position; fitted_x_talk, fitted_scaling: the
search's result before the pruning; scorings: cross-validations run; lights: the held-out
training lights; trimmed_units, drawn_units: the units besides the nominal one that read
each of them (scaled sensitivities; the unit_training sets), trimmed under the training
light trim_reference."""


def _crosstalk_result(raw) -> Optional[CrosstalkResult]:
    if raw is None:
        return None
    return CrosstalkResult(raw["kept"], HeldOutErrors(**raw["without"]),
                           HeldOutErrors(**raw["fitted"]), HeldOutErrors(**raw["with"]),
                           raw["x_talk_nir_clear_to_fx"], raw["spec_value_scaling"],
                           raw["fitted_x_talk"], raw["fitted_scaling"], raw["scorings"],
                           raw["lights"], raw["trimmed_units"], raw["drawn_units"],
                           raw["trim_reference"])


def _references(refs, order: np.ndarray, what: str) -> Dict[str, Any]:
    """Arrays of references -> the lists the bindings take."""
    spectra = np.asarray(refs["spectra"], dtype=np.float64)
    if spectra.ndim != 2 or spectra.shape[1] != 621:
        raise ValueError(f"{what}['spectra'] must have shape (N, 621), 380..1000 nm")
    _check_finite(spectra, f"{what}['spectra']")
    n = spectra.shape[0]

    def per_sample(key, default):
        value = refs.get(key, default)
        if np.ndim(value) == 0:
            return [value] * n
        value = list(value)
        if len(value) != n:
            raise ValueError(f"{what}['{key}'] needs {n} entries")
        return value

    names = [str(v) for v in per_sample("names", None)] if "names" in refs else \
        [f"{what}_{j + 1}" for j in range(n)]
    counts = refs.get("counts")
    count_rows: List[Optional[list]] = [None] * n
    if counts is not None:
        rows, _ = _as_counts(counts, [CHANNEL_NAMES[i] for i in order])
        if rows.shape[0] != n:
            raise ValueError(f"{what}['counts'] needs {n} rows")
        by_identity = np.zeros_like(rows)
        by_identity[:, order] = rows   # positions -> identities
        count_rows = [list(map(int, r)) for r in by_identity]
    cct = [np.nan if v is None else float(v) for v in per_sample("cct_k", None)]
    return {"names": names, "types": [str(v) for v in per_sample("types", "")],
            "cct_k": cct, "spectra": spectra, "counts": count_rows,
            "gain": [_integer(v, f"{what}['gain']", 0, _MAX_GAIN_CODE)
                     for v in per_sample("gain", 0)],
            "atime": [_integer(v, f"{what}['atime']", 0, _MAX_ATIME)
                      for v in per_sample("atime", 0)],
            "astep": [_integer(v, f"{what}['astep']", 0, _MAX_ASTEP)
                      for v in per_sample("astep", 0)],
            "weight": [float(v) for v in per_sample("weight", 1.0)]}


def _mask_spectra_choice(mask_spectra: str) -> bool:
    if mask_spectra not in ("reconstructed", "reference"):
        raise ValueError(f"mask_spectra must be 'reconstructed' or 'reference', "
                         f"not {mask_spectra!r}")
    return mask_spectra == "reference"


def fit(training, masks=None, out: Union[None, str, os.PathLike] = None, *,
        channels: Optional[Sequence[str]] = None, ridge: float = 1e-4,
        shot_noise_weight: float = 1.0, smoothness: float = 0.0,
        objective: Union[str, float] = "shape", regularisation: str = "given",
        cv_folds: int = 5, a_gain: int = 9, flicker_sample_rate: int = 1000,
        white_balance_data=None, spec_value_scaling=None, x_talk_nir_clear_to_fx=None,
        mask_spectra: str = "reconstructed", name: str = "AS7341 calibration",
        crosstalk: Union[str, Sequence[float]] = "fit", crosstalk_units: int = 4,
        crosstalk_unit_spread: float = 5.0,
        unit_training: Sequence[Union[str, os.PathLike]] = ()) -> FitResult:
    """Fit a calibration to training data, as ``speclight fit`` does.

    training, masks: paths as the command takes them (a training CSV or a folder with
        training.csv; a mask list CSV or a folder with masks.csv, default the training
        folder), or dicts of arrays: "spectra" (N, 621) W/m²/nm, "counts" (N, 10) in the
        positions of `channels`, "gain", "atime", "astep" (one or N each), optional
        "names", "types", "cct_k", "weight" (how many times a light counts in the fit, as
        the training set's weight column; default 1); a mask dict needs "names", "types",
        "cct_k" and "spectra", and "counts" unless mask_spectra="reference".
    out: write the calibration file there, whole or not at all, once the loader reads it
        back as fitted and it measures every training sample (as the command writes it;
        without out the same check runs on a temporary file); a path that is one of the
        training or mask files is refused.
    crosstalk: the near-infrared crosstalk correction, as --crosstalk: "fit" (searched for
        with the matrix by cross-validation over the training lights, kept only where the
        held-out error improves; the result's ``crosstalk`` tells the held-out errors with
        and without), "off" (x_talk_nir_clear_to_fx and spec_value_scaling as given), or 10
        coefficients by channel position (then x_talk_nir_clear_to_fx may not be given).
    crosstalk_units, crosstalk_unit_spread, unit_training: what scores a fitted correction
        besides the nominal unit, as --crosstalk-units, --crosstalk-unit-spread (per cent)
        and --unit-training (training sets of drawn units, paths) do.
    smoothness, objective, regularisation: as --smoothness, --objective ("shape", "colour"
        or the colour weight 0..1) and --regularisation ("given", or "cv": ridge and
        smoothness chosen by cross-validation over the command's default grid).
    cv_folds: the folds of that cross-validation, 2..100, as --cv-folds (light j in fold
        j mod cv_folds).
    The other settings are the command's options (--ridge, --a-gain, ...); per-channel
    lists are by channel position.

    Returns FitResult; raises ValueError for training data that cannot be fitted. Training
    spectra that give more than 200 000 lx or less than 0.1 lx (likely the wrong unit:
    mW/m²/nm read a thousand times the light) give a UserWarning, as the command warns.
    """
    order = _channel_order(channels, None)
    if objective == "shape":
        colour_weight = 0.0
    elif objective == "colour":
        colour_weight = 1.0
    elif isinstance(objective, (int, float)) and 0.0 <= float(objective) <= 1.0:
        colour_weight = float(objective)
    else:
        raise ValueError(f"objective must be 'shape', 'colour' or a colour weight from 0 to 1, "
                         f"not {objective!r}")
    if regularisation not in ("given", "cv"):
        raise ValueError(f"regularisation must be 'given' or 'cv', not {regularisation!r}")
    crosstalk_given = None
    if isinstance(crosstalk, str):
        if crosstalk not in ("fit", "off"):
            raise ValueError(f"crosstalk must be 'fit', 'off' or 10 numbers, not {crosstalk!r}")
        crosstalk_mode = crosstalk
    else:
        if x_talk_nir_clear_to_fx is not None:
            raise ValueError("crosstalk=LIST and x_talk_nir_clear_to_fx both give the crosstalk "
                             "coefficients; give one of them")
        crosstalk_given = [float(v) for v in crosstalk]
        if len(crosstalk_given) != 10:
            raise ValueError(f"crosstalk needs 10 coefficients, one per channel position; "
                             f"got {len(crosstalk_given)}")
        crosstalk_mode = "given"
    options = {
        "channel_order": [int(v) for v in order], "ridge": _finite(ridge, "ridge", 0.0),
        "shot_noise_weight": _finite(shot_noise_weight, "shot_noise_weight", 0.0),
        "smoothness": _finite(smoothness, "smoothness", 0.0),
        "colour_weight": colour_weight, "regularisation": regularisation,
        "cv_folds": _whole(cv_folds, "cv_folds", 2, 100),
        "a_gain": _whole(a_gain, "a_gain", 0, _MAX_GAIN_CODE),
        "flicker_sample_rate": _whole(flicker_sample_rate, "flicker_sample_rate", -32768, 32767),
        "white_balance_data": [float(v) for v in (white_balance_data if white_balance_data
                                                  is not None else [1.0] * 10)],
        "spec_value_scaling": [float(v) for v in (spec_value_scaling if spec_value_scaling
                                                  is not None else [1.0] * 10)],
        "x_talk_nir_clear_to_fx": [float(v) for v in (x_talk_nir_clear_to_fx if
                                                      x_talk_nir_clear_to_fx is not None
                                                      else [0.0] * 10)],
        "name": str(name),
        "reference_mask_spectra": _mask_spectra_choice(mask_spectra),
        "crosstalk": crosstalk_mode, "crosstalk_given": crosstalk_given,
        "crosstalk_units": _whole(crosstalk_units, "crosstalk_units", 0, 100),
        "crosstalk_unit_spread":
            _finite(crosstalk_unit_spread, "crosstalk_unit_spread", 0.0, 49.0) / 100.0,
        "unit_training": [_fspath(p) for p in unit_training],
        "out": "" if out is None else _out_path(out),
    }
    if isinstance(training, (str, os.PathLike)):
        masks_path = "" if masks is None else _fspath(masks)
        if not isinstance(masks_path, str):
            raise TypeError("with a training path, masks must be a path too")
        d = _speclight._fit_files(_fspath(training), masks_path, options)
    else:
        if masks is None:
            raise ValueError("masks are needed with training arrays")
        d = _speclight._fit_arrays(_references(training, order, "training"),
                                   _references(masks, order, "masks"), options)
    for warning in d["warnings"]:
        # What the command prints as its warnings (training spectra of an unlikely unit).
        warnings.warn(warning, stacklevel=2)
    path = None if out is None else options["out"]
    return FitResult(d["xml"], d["atime"], d["astep"], d["lux_scale"], path,
                     _crosstalk_result(d["crosstalk"]))


# ---- evaluation -----------------------------------------------------------------------------

ErrorFigures = collections.namedtuple("ErrorFigures", "count median_abs p95_abs worst worst_name")
ErrorFigures.__doc__ = """A summary of one error over the samples that have it, as
``speclight evaluate`` prints it: count, median and 95th percentile of the magnitudes
(the median the mean of the middle two for an even count), the error of largest magnitude
with its sign and the name of its sample."""


class Evaluation:
    """The samples of a file measured with a calibration, as ``speclight evaluate`` reports
    them: one entry per evaluated sample (skipped ones left out), as numpy arrays.

    line, gain      int32    the sample's line in the file and the gain code it was read at
    name, source, family, true_type, mask_type, mask_name, verdict   str (object arrays);
                    verdict "right", "WRONG", "no mask" (no mask has the true type) or ""
                    (no true type), as the command's type column
    rescaled        bool     taken at another integration time than the calibration's and
                             rescaled to it
    true_cct, true_lux, true_duv   float64  the file's truth columns (NaN where empty)
    valid           bool     the measured CCT is valid
    cct             float64  K, measured (NaN when not valid)
    duv, x, y       float64  measured
    lux             float64  lx, the packed record's, what the service reports
    cct_error_percent, cct_error_kelvin, cct_error_mired, lux_error_percent   float64
                    measured minus true (NaN without a truth or a valid CCT)
    shape_error, delta_uv_prime, most_negative   float64   the spectrum's own error, for
                    samples with a source (NaN otherwise)
    summaries       dict of ErrorFigures: "cct_percent", "cct_kelvin", "cct_mired",
                    "lux_percent", "shape",
                    "delta_uv_prime", "most_negative" (NaN figures when no sample has
                    such an error)
    skipped         list of str, the samples the library could not measure, as the command
                    warns of them
    atime, astep    the integration time the samples were measured at (the calibration's)
    """

    FIELDS = ("line", "name", "source", "family", "true_type", "gain", "rescaled", "true_cct",
              "true_lux", "true_duv", "valid", "cct", "duv", "x", "y", "lux",
              "cct_error_percent", "cct_error_kelvin", "cct_error_mired", "lux_error_percent",
              "shape_error", "delta_uv_prime", "most_negative", "mask_type", "mask_name",
              "verdict")

    def __init__(self, d: Dict[str, Any]):
        for field in self.FIELDS:
            value = d[field]
            setattr(self, field, np.array(value, dtype=object) if isinstance(value, list)
                    else value)
        # No sample with such an error: NaN, where 0 would pass for a perfect result.
        self.summaries = {k: ErrorFigures(**v) if v["count"] else
                          ErrorFigures(0, math.nan, math.nan, math.nan, "")
                          for k, v in d["summaries"].items()}
        self.skipped = list(d["skipped"])
        self.atime = d["atime"]
        self.astep = d["astep"]

    def __len__(self) -> int:
        return len(self.line)

    def __repr__(self) -> str:
        return f"<speclight.Evaluation samples={len(self)} skipped={len(self.skipped)}>"

    def to_dict(self) -> Dict[str, np.ndarray]:
        """The per-sample fields as a dict of arrays (FIELDS order)."""
        return {f: getattr(self, f) for f in self.FIELDS}

    def to_pandas(self):
        """The per-sample fields as a pandas.DataFrame (pandas must be installed)."""
        import pandas
        return pandas.DataFrame(self.to_dict())


def evaluate(calibration: Union[str, os.PathLike, "Calibration"],
             samples: Union[str, os.PathLike], atime: Optional[int] = None,
             astep: Optional[int] = None) -> Evaluation:
    """Measure a samples file of known light with a calibration, as ``speclight evaluate
    --calibration FILE --samples FILE`` does, and return its per-sample errors and summaries
    (Evaluation).

    calibration: a calibration file, or a Calibration, whose file is read again (the
        command's evaluation reads it itself): refused with ValueError when the file
        changed since the Calibration was loaded, or is gone.
    samples: a samples CSV with truth columns (source, true_lux, true_cct_K, true_duv,
        true_type, family), as ``speclight make-samples`` writes it; a file: source is
        relative to the samples file's folder.
    atime, astep: the calibration's integration time, to which samples taken at another are
        rescaled (default: what the calibration file's header records, else 100, 999).

    The command's warnings are given as warnings (counts at full scale as a
    FullScaleWarning; samples rescaled to another timing, or skipped, as UserWarnings).
    Samples the library cannot measure are left out and listed in ``skipped``. Raises
    ValueError with the command's message for a file that cannot be read, a truth value
    that is not a positive number, or a file none of whose samples can be measured."""
    path = calibration._file_as_loaded() if isinstance(calibration, Calibration) else \
        _fspath(calibration)
    d = _speclight._evaluate(
        path, _fspath(samples),
        None if atime is None else _whole(atime, "atime", 0, _MAX_ATIME),
        None if astep is None else _whole(astep, "astep", 0, _MAX_ASTEP))
    if d["full_scale_warning"]:
        warnings.warn(d["full_scale_warning"], FullScaleWarning, stacklevel=2)
    for warning in d["warnings"]:
        warnings.warn(warning, stacklevel=2)
    for reason in d["skipped"]:
        warnings.warn(reason + " \u2014 skipped", stacklevel=2)
    return Evaluation(d)


# ---- the trim ------------------------------------------------------------------------------

TrimMeasurement = collections.namedtuple("TrimMeasurement", "lux cct valid duv")
TrimMeasurement.__doc__ = """What a calibration makes of one reference reading: lux (lx), cct
(K, the classification's CCT), valid (the CCT is valid), duv."""

TrimReference = collections.namedtuple(
    "TrimReference", "name source true_lux true_cct golden untrimmed trimmed")
TrimReference.__doc__ = """One reference light of a trim: name (the reading's), source (the
light-source text), true_lux (lx) and true_cct (K) of the light; golden: the golden
calibration on the golden unit's expected counts (the sensor model's); untrimmed: the golden
calibration on the unit's counts; trimmed: the trimmed calibration, as the loader reads it
back, on the unit's counts (each a TrimMeasurement)."""

TrimResult = collections.namedtuple(
    "TrimResult", "white_balance_data lux_corr_coeff notes references document path")
TrimResult.__doc__ = """A golden calibration trimmed to one unit: white_balance_data (10,) by
channel position and lux_corr_coeff (4,), as stored (single precision); notes: the report's
`note:` lines (channels that kept their golden factor and why, references the golden model
or the given lux reads off their truth, references the trimmed unit reads more than 1 %
from the golden unit's reading of them); references: a TrimReference per reading; document:
the trimmed file's text (the golden file's with those two elements replaced); path: where
it was written, or None."""


def _trim_measurement(d) -> TrimMeasurement:
    return TrimMeasurement(d["lux"], d["cct"], d["valid"], d["duv"])


def _unit_readings(readings, calibration: "Calibration") -> Dict[str, Any]:
    """A dict of reading arrays -> the lists the bindings take (counts by channel identity)."""
    if "counts" not in readings:
        raise ValueError("reference_counts needs 'counts', (N, 10) in the calibration's "
                         "channel positions")
    rows, _ = _as_counts(readings["counts"], calibration.channel_names)
    n = rows.shape[0]

    def per_reading(key, default):
        value = readings.get(key, default)
        if value is None or np.ndim(value) == 0:
            return [value] * n
        value = list(value)
        if len(value) != n:
            raise ValueError(f"reference_counts['{key}'] needs {n} entries, one per reading")
        return value

    for key in ("atime", "astep"):
        if readings.get(key) is None:
            raise ValueError(f"reference_counts needs '{key}': trim compares the readings "
                             "with the golden unit's at the same exposure")
    by_identity = np.zeros_like(rows)
    by_identity[:, np.asarray(calibration.channel_config, dtype=np.intp)] = rows
    names = per_reading("names", None)
    return {
        "names": [f"reference_{j + 1}" if v is None else str(v) for j, v in enumerate(names)],
        "counts": [list(map(int, r)) for r in by_identity],
        "gain": [_integer(calibration.a_gain if v is None else v, "reference_counts['gain']",
                          0, _MAX_GAIN_CODE) for v in per_reading("gain", None)],
        "atime": [_integer(v, "reference_counts['atime']", 0, _MAX_ATIME)
                  for v in per_reading("atime", None)],
        "astep": [_integer(v, "reference_counts['astep']", 0, _MAX_ASTEP)
                  for v in per_reading("astep", None)],
        "true_lux": [np.nan if v is None else float(v) for v in per_reading("true_lux", None)],
    }


def trim(calibration: Union[str, os.PathLike, "Calibration"], reference_counts,
         references: Union[str, Sequence[str]], lux: Optional[float] = None,
         sensor: Union[None, str, os.PathLike] = None,
         out: Union[None, str, os.PathLike] = None,
         window: Union[None, str, os.PathLike] = None,
         unit_seed: Optional[int] = None, golden_counts=None) -> TrimResult:
    """Trim a golden calibration to one production unit from its readings of reference
    lights, as ``speclight trim`` does.

    calibration: the golden calibration file (a path or a Calibration, whose file is read
        again for the trimmed document: refused with ValueError when the file changed
        since the Calibration was loaded, or is gone).
    reference_counts: the unit's readings, one per reference light: a samples CSV as the
        command takes it (name, gain, atime, astep, F1..F8, NIR, Clear; true_lux
        optional), or a dict of arrays: "counts" (N, 10) whole numbers in the calibration's
        channel positions, "atime" and "astep" (one or N each), optional "gain" (default
        the calibration's a_gain), "names", "true_lux" (lx).
    references: the light source of each reading, in order ("planck:2856", "daylight:D65",
        "file:PATH" relative to the working folder); one text for a single reading.
    lux: the illuminance of every reference light at the sensor, lx (default: the
        readings' true_lux).
    sensor, window, unit_seed: the GOLDEN unit's model for its expected counts of the
        references, as the command's --sensor, --window and --unit-seed (not the unit being
        trimmed, whose counts are reference_counts): a real golden unit's measured
        responsivity and its cover window. Default: the bundled nominal model, no window.
    golden_counts: the golden unit's own readings of the same lights instead of its
        model's counts, as --golden-counts: a samples CSV or a dict of arrays as
        reference_counts takes them, one per reference in the same order and at the same
        atime and astep.
    out: write the trimmed file there, whole or not at all, once it loads back as the
        golden file with the trim (without out the same check runs on a temporary file).

    Returns TrimResult. Raises ValueError with the command's message (naming this
    function's arguments where the command names its options) for readings it cannot
    trim from (saturated, too dark: a visible or Clear channel below 200 counts, or NIR
    where the golden unit reads it lit; taken at another atime and astep than the golden
    file records), a source it does not know, a reading without illuminance, not as many sources as readings, a
    golden model whose reading is more than 25 % off a reference's truth, a row whose
    source column names another light than its reference, a file: reference that ends
    before 1000 nm still at 10 % of its peak or more, or a trim that would need a
    white-balance factor beyond 2.5 times (or 1/2.5 of) the golden one.
    """
    # The file the Calibration was loaded from, wherever the working folder is now.
    golden = calibration._file_as_loaded() if isinstance(calibration, Calibration) else \
        _fspath(calibration)
    sources = [references] if isinstance(references, str) else [str(r) for r in references]
    lux_value = None if lux is None else float(lux)
    golden_unit = _sensor_choice(sensor, window, unit_seed)
    out_path = "" if out is None else _out_path(out)
    cal = None

    def loaded() -> "Calibration":
        return calibration if isinstance(calibration, Calibration) else Calibration(golden)

    if golden_counts is None:
        golden_readings = ("", None)
    elif isinstance(golden_counts, (str, bytes, os.PathLike)):
        if _fspath(golden_counts) in ("", b""):
            raise ValueError("golden_counts '' names no file (None: the golden model's counts)")
        golden_readings = (_fspath(golden_counts), None)
    else:
        cal = loaded()
        golden_readings = ("", _unit_readings(golden_counts, cal))
    if isinstance(reference_counts, (str, bytes, os.PathLike)):
        d = _speclight._trim_files(golden, _fspath(reference_counts), sources, lux_value,
                                   *golden_unit, *golden_readings, out_path)
    else:
        cal = cal or loaded()
        d = _speclight._trim_arrays(golden, _unit_readings(reference_counts, cal), sources,
                                    lux_value, *golden_unit, *golden_readings, out_path)
    refs = [TrimReference(r["name"], r["source"], r["true_lux"], r["true_cct"],
                          _trim_measurement(r["golden"]), _trim_measurement(r["untrimmed"]),
                          _trim_measurement(r["trimmed"])) for r in d["references"]]
    return TrimResult(d["white_balance_data"], d["lux_corr_coeff"], list(d["notes"]), refs,
                      d["document"], out_path or None)
