# Type stubs of the speclight package (the docstrings are in __init__.py).
import os
from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, os.PathLike]
_Counts = npt.ArrayLike  # (10,) or (N, 10) whole numbers 0..4294967295
_Gain = Union[None, int, npt.ArrayLike]  # None, a code 0..10, or N codes

CHANNEL_NAMES: Tuple[str, ...]
RESULT_CODES: Dict[int, str]
WAVELENGTHS: np.ndarray  # (621,) int32, 380..1000 nm
CSV_HEADER: str
SpectrumToXYZ_380_780: np.ndarray  # (401, 3), read-only
XYZtoCCT_2: np.ndarray  # (31, 4), read-only
XYZtoCCT_10: np.ndarray  # (31, 4), read-only

class Finding(NamedTuple):
    line: int
    severity: str  # "fault" or "warning"
    text: str
    element: str
    item: int

class CheckResult(NamedTuple):
    verdict: str  # "loads", "refused", "unreadable"
    loader_result: int
    faults: List[Finding]
    warnings: List[Finding]
    mask_count: int
    unreadable_reason: str

class HeldOutErrors(NamedTuple):
    score: float  # mean |CCT error| + mean |illuminance error|, per cent
    cct_median_abs: float
    cct_p95_abs: float
    lux_median_abs: float
    lux_p95_abs: float
    count: int

class CrosstalkResult(NamedTuple):
    kept: bool
    held_out_without: HeldOutErrors
    held_out_fitted: HeldOutErrors
    held_out_with: HeldOutErrors
    x_talk_nir_clear_to_fx: np.ndarray  # (10,) by channel position
    spec_value_scaling: np.ndarray  # (10,)
    fitted_x_talk: np.ndarray  # (10,)
    fitted_scaling: np.ndarray  # (10,)
    scorings: int
    lights: int
    trimmed_units: int
    drawn_units: int
    trim_reference: str

class FitResult(NamedTuple):
    xml: str
    atime: int
    astep: int
    lux_scale: float
    path: Optional[str]
    crosstalk: Optional[CrosstalkResult]  # None unless crosstalk="fit"

class TrimMeasurement(NamedTuple):
    lux: float  # lx
    cct: float  # K
    valid: bool
    duv: float

class TrimReference(NamedTuple):
    name: str
    source: str
    true_lux: float  # lx
    true_cct: float  # K
    golden: TrimMeasurement  # golden calibration, golden unit's expected counts
    untrimmed: TrimMeasurement  # golden calibration, the unit's counts
    trimmed: TrimMeasurement  # trimmed calibration, the unit's counts

class TrimResult(NamedTuple):
    white_balance_data: np.ndarray  # (10,) by channel position, as stored
    lux_corr_coeff: np.ndarray  # (4,)
    notes: List[str]
    references: List[TrimReference]
    document: str
    path: Optional[str]

class FullScaleWarning(UserWarning): ...
class CalibrationError(ValueError):
    findings: List[Finding]
    path: str
    def __init__(self, message: str, findings: Sequence[Finding] = ..., path: str = ...) -> None: ...

class Measurements:
    FIELDS: Tuple[str, ...]
    shape: Tuple[int, ...]
    lux: np.ndarray  # float64, lx
    cct: np.ndarray  # float64, K
    valid: np.ndarray  # bool
    duv: np.ndarray  # float64
    x: np.ndarray  # float64
    y: np.ndarray  # float64
    weighted_cct: np.ndarray  # float64, K
    similarity: np.ndarray  # float64
    mask_index: np.ndarray  # int32, -1 when refused
    mask_type: np.ndarray  # object (str)
    mask_name: np.ndarray  # object (str)
    output_lux: np.ndarray  # float32
    output_cct: np.ndarray  # float32
    output_valid: np.ndarray  # uint8
    code: np.ndarray  # int32, 0 or the refusing function's result code
    def __len__(self) -> int: ...
    def to_dict(self) -> Dict[str, np.ndarray]: ...
    def to_pandas(self) -> Any: ...
    def __getitem__(self, key: Any) -> Measurements: ...
    def csv_rows(self, names: Optional[Sequence[str]] = ...) -> List[str]: ...

class Calibration:
    path: str
    a_gain: int
    flicker_sample_rate: int
    channel_config: np.ndarray  # (10,) int32
    white_balance_data: np.ndarray  # (10,)
    spec_value_scaling: np.ndarray  # (10,)
    x_talk_nir_clear_to_fx: np.ndarray  # (10,)
    lux_corr_coeff: np.ndarray  # (4,)
    calibration_matrix: np.ndarray  # (621, 10)
    mask_names: List[str]
    mask_types: List[str]
    mask_ccts: np.ndarray  # (M,)
    mask_spectra: np.ndarray  # (M, 401)
    mask_min: np.ndarray  # (401,)
    mask_max: np.ndarray  # (401,)
    def __init__(self, path: _Path) -> None: ...
    @property
    def channel_names(self) -> List[str]: ...
    def measure(self, counts: _Counts, gain: _Gain = ..., threads: int = ...) -> Measurements: ...
    def spectrum(self, counts: _Counts, gain: _Gain = ...) -> np.ndarray: ...
    def color_values(self, spectrum: npt.ArrayLike) -> Dict[str, np.ndarray]: ...

def data_dir() -> str: ...
def example_calibration() -> str: ...
def library_version() -> Tuple[int, int, int]: ...
def load_calibration(path: _Path) -> Calibration: ...
def check(path: _Path) -> CheckResult: ...
def cct_duv(X: npt.ArrayLike, Y: npt.ArrayLike, Z: npt.ArrayLike) -> Tuple[np.ndarray, np.ndarray, np.ndarray]: ...
def color_values(spectrum: npt.ArrayLike, lux_corr_coeff: Sequence[float] = ...) -> Dict[str, np.ndarray]: ...
def reference_cct(spectrum: npt.ArrayLike) -> Tuple[np.ndarray, np.ndarray]: ...
def light_source(source: str, lux: Optional[float] = ..., base_dir: _Path = ...) -> np.ndarray: ...
def simulate(wavelengths: Optional[npt.ArrayLike], values: npt.ArrayLike, gain: Union[int, str],
             atime: int = ..., astep: int = ..., lux: Optional[float] = ...,
             noise_seed: Optional[int] = ..., channels: Optional[Sequence[str]] = ...,
             calibration: Union[None, str, Calibration] = ..., sensor: Optional[str] = ...,
             return_gain: bool = ..., window: Optional[_Path] = ...,
             unit_seed: Optional[int] = ...) -> Any: ...
def fit(training: Union[_Path, Dict[str, Any]], masks: Union[None, _Path, Dict[str, Any]] = ...,
        out: Optional[_Path] = ..., *, channels: Optional[Sequence[str]] = ..., ridge: float = ...,
        shot_noise_weight: float = ..., smoothness: float = ...,
        objective: Union[str, float] = ..., regularisation: str = ...,
        cv_folds: int = ..., a_gain: int = ..., flicker_sample_rate: int = ...,
        white_balance_data: Optional[Sequence[float]] = ...,
        spec_value_scaling: Optional[Sequence[float]] = ...,
        x_talk_nir_clear_to_fx: Optional[Sequence[float]] = ..., mask_spectra: str = ...,
        name: str = ..., crosstalk: Union[str, Sequence[float]] = ...,
        crosstalk_units: int = ..., crosstalk_unit_spread: float = ...,
        unit_training: Sequence[_Path] = ...) -> FitResult: ...
def trim(calibration: Union[_Path, Calibration], reference_counts: Union[_Path, Dict[str, Any]],
         references: Union[str, Sequence[str]], lux: Optional[float] = ...,
         sensor: Optional[_Path] = ..., out: Optional[_Path] = ...,
         window: Optional[_Path] = ..., unit_seed: Optional[int] = ...,
         golden_counts: Union[None, _Path, Dict[str, Any]] = ...) -> TrimResult: ...

class ErrorFigures(NamedTuple):
    count: int
    median_abs: float
    p95_abs: float
    worst: float
    worst_name: str

class Evaluation:
    FIELDS: Tuple[str, ...]
    line: np.ndarray
    name: np.ndarray
    source: np.ndarray
    family: np.ndarray
    true_type: np.ndarray
    gain: np.ndarray
    rescaled: np.ndarray
    true_cct: np.ndarray
    true_lux: np.ndarray
    true_duv: np.ndarray
    valid: np.ndarray
    cct: np.ndarray
    duv: np.ndarray
    x: np.ndarray
    y: np.ndarray
    lux: np.ndarray
    cct_error_percent: np.ndarray
    cct_error_kelvin: np.ndarray
    cct_error_mired: np.ndarray
    lux_error_percent: np.ndarray
    shape_error: np.ndarray
    delta_uv_prime: np.ndarray
    most_negative: np.ndarray
    mask_type: np.ndarray
    mask_name: np.ndarray
    verdict: np.ndarray
    summaries: Dict[str, ErrorFigures]
    skipped: List[str]
    atime: int
    astep: int
    def __len__(self) -> int: ...
    def to_dict(self) -> Dict[str, np.ndarray]: ...
    def to_pandas(self) -> Any: ...

def evaluate(calibration: Union[str, os.PathLike, Calibration], samples: Union[str, os.PathLike],
             atime: Optional[int] = ..., astep: Optional[int] = ...) -> Evaluation: ...
