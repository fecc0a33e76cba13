// The Python module's only door into the host library: loading a calibration as the
// service's set-up does, measuring batches of samples on several threads, the checker,
// the sensor model, the light sources, the fit and the trim. Everything here speaks plain C++
// (arrays, strings, records); the bindings in module.cpp turn it into numpy and Python.
//
// When the host library's owners or readers change, this file and host_adapter.cpp are
// the ones to follow them.
#ifndef SPECLIGHT_PYTHON_HOST_ADAPTER_H
#define SPECLIGHT_PYTHON_HOST_ADAPTER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "speclight.h"

namespace speclight::host {
class LoadedCalibration;
}

namespace speclight::python {

// The host library's limits and defaults that the package checks its arguments against,
// so that it refuses and defaults exactly as the command line does: the sensor's register
// ranges and the example's integration time (io/exposure.h), the most threads of one
// measure() call (calibration/loaded_calibration.h).
struct SensorLimits {
    int max_gain_code;
    int max_atime;
    int max_astep;
    int example_atime;
    int example_astep;
    unsigned max_measure_threads;
    uint32_t full_scale;  // the most a channel reports
};
SensorLimits sensor_limits();
// The largest calibration file the loader reads (calibration/check.h): the package checks a
// file's size against it before reading the file itself.
std::uint64_t max_calibration_file_bytes();
// The command's warning for a count at or above the sensor's full scale, `where` naming it
// ("" for a count below it).
std::string full_scale_count_warning(const std::string& where, uint32_t count);

// One finding of the checker, worded as `speclight check` words it.
struct Finding {
    int line = 0;          // 0 when unknown
    std::string severity;  // "fault" or "warning"
    std::string text;      // describe(): element, item and reason
    std::string element;
    int item = 0;
};

struct CheckOutcome {
    std::string verdict;        // "loads", "refused" or "unreadable"
    int32_t loader_result = 0;  // what spec_param_load_from_xml returns for the file
    std::vector<Finding> faults;
    std::vector<Finding> warnings;
    std::string unreadable_reason;
    uint32_t mask_count = 0;
};

CheckOutcome check_file(const std::string& path);

// The loader, or the mask preparation, refused the file: the message the command line
// prints and the checker's findings.
class CalibrationRefused : public std::runtime_error {
  public:
    CalibrationRefused(const std::string& message, std::vector<Finding> found)
        : std::runtime_error(message), findings(std::move(found)) {}
    std::vector<Finding> findings;
};

// Where measure() writes one batch: n entries each (the spectra: n × 621), owned by the
// caller. A refused sample gets its code, NaN in the doubles and floats, 0 in the flags and
// mask index -1.
struct MeasureColumns {
    double* lux;
    double* cct;
    uint8_t* valid;
    double* duv;
    double* x;
    double* y;
    double* weighted_cct;
    double* similarity;
    int32_t* mask_index;  // into the calibration's masks (first mask of that type and name)
    float* output_lux;
    float* output_cct;
    uint8_t* output_valid;
    int32_t* code;  // 0, or the result code of the library function that refused the sample,
                    // or kResultNotANumber
};

// The code of a sample that the library measured (SPEC_OK) but whose lux, CCT or
// chromaticity is not a number (a calibration whose factors are not numbers): the command
// skips such a sample as it skips a refused one. Positive, so that no library code is it.
constexpr int32_t kResultNotANumber = 1;

class LoadedCalibration {
  public:
    // Throws CalibrationRefused.
    explicit LoadedCalibration(const std::string& path);
    ~LoadedCalibration();
    LoadedCalibration(const LoadedCalibration&) = delete;
    LoadedCalibration& operator=(const LoadedCalibration&) = delete;

    const std::string& path() const { return path_; }
    // The record as loaded (its a_gain is the file's), the prepared envelopes.
    const spec_param_from_xml_t& param() const { return param_copy_; }
    const spec_light_source_mask_t* masks() const;
    const double* mask_min() const;
    const double* mask_max() const;
    uint8_t gain_code() const { return param_copy_.a_gain; }

    // `counts`: n rows of 10 by channel position; `gains`: n gain codes. Runs on up to
    // `threads` threads, which share the one set-up (measuring never writes it), and needs
    // no Python: the caller releases the interpreter.
    void measure(const uint32_t* counts, const uint8_t* gains, std::size_t n, unsigned threads,
                 const MeasureColumns& out) const;

    // The reconstructed spectra, n × 621, as the measurement reconstructs them; NaN rows
    // for samples the library refuses.
    void spectra(const uint32_t* counts, const uint8_t* gains, std::size_t n, double* out) const;

  private:
    void measure_range(const uint32_t* counts, const uint8_t* gains, std::size_t begin,
                       std::size_t end, const MeasureColumns& out) const;

    std::string path_;
    std::unique_ptr<host::LoadedCalibration> owner_;
    spec_param_from_xml_t param_copy_{};
    std::unordered_map<std::string, int32_t> mask_by_text_;  // type + '\0' + name -> index
};

// ---- data folder, light sources and the sensor model ----------------------------------

void set_data_dir(const std::string& dir);
std::string data_dir();

using Spectrum621 = std::array<double, SPEC_SPECTRUM_LEN>;

// light_spectrum(), scaled to `lux` when it is given. Throws host::ToolError.
Spectrum621 light_source(const std::string& source, const std::string& base_dir,
                         std::optional<double> lux);

// The true CCT (K) and signed Duv of a spectrum as the samples files' truth columns and
// `speclight evaluate` take them: the nearest point of the Planckian locus in CIE 1960
// (u, v), over 380..780 nm. Throws host::ToolError for a spectrum with no chromaticity.
std::pair<double, double> reference_cct(const Spectrum621& spectrum);

// The spectrum scaled to an illuminance of `lux`. Throws host::ToolError (naming `what`)
// when its illuminance is not positive.
Spectrum621 scaled_to_lux(const Spectrum621& spectrum, double lux, const std::string& what);

// A sensor model as the command's --sensor, --window and --unit-seed choose it: the
// responsivity file (empty: the bundled model), a cover window's transmission (empty:
// none), one drawn unit (none: the nominal unit).
struct SensorChoice {
    std::string sensor;
    std::string window;
    std::optional<uint64_t> unit_seed;
};

// Counts by channel identity (F1..F8, NIR, Clear) that the modelled sensor reports.
// `gain_code` -1 picks the automatic gain; the chosen code is written back. Throws
// host::ToolError for registers out of range or an unreadable sensor model. `warning`
// receives the command's full-scale warning, "" when no channel is at full scale.
std::array<uint32_t, SPEC_CHANNEL_COUNT> simulate(const Spectrum621& irradiance, int& gain_code,
                                                  int atime, int astep,
                                                  std::optional<uint64_t> noise_seed,
                                                  const SensorChoice& sensor, std::string& warning);

// ---- the fit ---------------------------------------------------------------------------

struct FitOptions {
    std::array<int, SPEC_CHANNEL_COUNT> channel_order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    double ridge = 1e-4;
    double shot_noise_weight = 1.0;
    double smoothness = 0.0;
    double colour_weight = 0.0;
    bool regularisation_cv = false;  // ridge and smoothness by cross-validation (defaults' grid)
    int cv_folds = 5;                // folds of that cross-validation
    int a_gain = 9;
    int flicker_sample_rate = 1000;
    std::array<double, SPEC_CHANNEL_COUNT> white_balance_data{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::array<double, SPEC_CHANNEL_COUNT> spec_value_scaling{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::array<double, SPEC_CHANNEL_COUNT> x_talk_nir_clear_to_fx{};
    std::string configuration_name = "AS7341 calibration";
    bool reference_mask_spectra = false;
    // The near-infrared crosstalk: "fit" (searched for with the matrix, as `speclight fit`
    // does by default), "off" (x_talk_nir_clear_to_fx and spec_value_scaling as given
    // above), or "given" (crosstalk_given as x_talk_nir_clear_to_fx).
    std::string crosstalk = "fit";
    std::array<double, SPEC_CHANNEL_COUNT> crosstalk_given{};
    // What scores a fitted crosstalk besides the nominal unit (host::CrosstalkSearch):
    // units of scaled channel sensitivities (σ relative), and training sets of drawn units
    // (paths, as --unit-training).
    int crosstalk_units = 4;
    double crosstalk_unit_spread = 0.05;
    std::vector<std::string> unit_training;
    // Where to write the calibration ("" for nowhere): whole or not at all, once the
    // loader reads it back as fitted and it measures the training set, as `speclight fit
    // --out` writes it (host write_fitted_calibration; without out the check runs on a
    // temporary file).
    std::string out;
};

// Reference spectra with, where known, the counts they gave (by channel identity).
struct ReferenceArrays {
    std::vector<std::string> names, types;
    std::vector<double> cct_k;  // NaN: not given
    std::vector<Spectrum621> spectra;
    std::vector<std::optional<std::array<uint32_t, SPEC_CHANNEL_COUNT>>> counts;
    std::vector<int> gain, atime, astep;
    std::vector<double> weight;  // how much each counts in a fit; empty: all 1
};

// The held-out errors of the crosstalk search (per cent; score = mean |CCT error| + mean
// |illuminance error|).
struct HeldOut {
    double score = 0.0;
    double cct_median_abs = 0.0;
    double cct_p95_abs = 0.0;
    double lux_median_abs = 0.0;
    double lux_p95_abs = 0.0;
    std::size_t count = 0;
};

struct CrosstalkOutcome {
    bool kept = false;
    HeldOut without, fitted, with;  // the starting coefficients, the search's, the kept ones
    std::array<double, SPEC_CHANNEL_COUNT> x_talk_nir_clear_to_fx{};  // what the file carries
    std::array<double, SPEC_CHANNEL_COUNT> spec_value_scaling{};
    std::array<double, SPEC_CHANNEL_COUNT> fitted_x_talk{};  // the search's result
    std::array<double, SPEC_CHANNEL_COUNT> fitted_scaling{};
    int scorings = 0;
    std::size_t lights = 0;       // held-out lights
    int trimmed_units = 0;        // units of scaled sensitivities
    std::size_t drawn_units = 0;  // units of unit_training
    std::string trim_reference;   // the training light they were trimmed under
};

struct FitOutcome {
    std::string xml;  // the calibration file's text
    int atime = 0;
    int astep = 0;
    double lux_scale = 0.0;
    std::size_t training_count = 0;
    std::size_t mask_count = 0;
    std::optional<CrosstalkOutcome> crosstalk;  // when the search ran
    std::vector<std::string> warnings;          // what the command prints as warnings
};

// As `speclight fit` reads them: a training set (file, or folder with training.csv) and a
// mask list (file, or folder with masks.csv; empty: the training folder's).
FitOutcome fit_files(const std::string& training, const std::string& masks,
                     const FitOptions& options);
FitOutcome fit_arrays(const ReferenceArrays& training, const ReferenceArrays& masks,
                      const FitOptions& options);

// ---- the trim ---------------------------------------------------------------------------

// What a calibration makes of one reading.
struct TrimMeasured {
    double lux = 0.0;
    double cct_k = 0.0;
    bool valid = false;
    double duv = 0.0;
};

struct TrimReferenceOutcome {
    std::string name;
    std::string source;
    double true_lux = 0.0;
    double true_cct_k = 0.0;
    TrimMeasured golden;     // the golden file on the golden unit's expected counts
    TrimMeasured untrimmed;  // the golden file on the unit's counts
    TrimMeasured trimmed;    // the trimmed file, as loaded, on the unit's counts
};

struct TrimOutcome {
    std::array<float, SPEC_CHANNEL_COUNT> white_balance_data{};  // as stored, by position
    std::array<float, 4> lux_corr_coeff{};
    std::vector<std::string> notes;  // channels that kept their golden factor, and why
    std::vector<TrimReferenceOutcome> references;
    std::string document;  // the trimmed file's text
};

// The unit's readings given as arrays: counts by channel identity, exposure, true_lux
// (NaN: not given), one entry each per reading.
struct UnitReadingArrays {
    std::vector<std::string> names;
    std::vector<std::array<uint32_t, SPEC_CHANNEL_COUNT>> counts;
    std::vector<int> gain, atime, astep;
    std::vector<double> true_lux;
};

// The golden unit's own readings of the references (--golden-counts): a samples file, or
// arrays, or neither (then its model gives the counts).
struct GoldenReadings {
    std::string path;
    std::optional<UnitReadingArrays> arrays;
};

// As `speclight trim` does it (host trim_files / trim_unit): `out` empty writes nothing;
// `golden_unit` is the golden unit's model. Throws host::ToolError with the command's
// messages.
TrimOutcome trim_files(const std::string& golden, const std::string& reference_counts,
                       const std::vector<std::string>& sources, std::optional<double> lux,
                       const SensorChoice& golden_unit, const GoldenReadings& golden_readings,
                       const std::string& out);
TrimOutcome trim_arrays(const std::string& golden, const UnitReadingArrays& readings,
                        const std::vector<std::string>& sources, std::optional<double> lux,
                        const SensorChoice& golden_unit, const GoldenReadings& golden_readings,
                        const std::string& out);

// ---- evaluation --------------------------------------------------------------------------

// One sample as `speclight evaluate` reports it; NaN where it has no such value (no truth
// column, no valid CCT, no source for the spectral measures).
struct EvaluatedSample {
    int line = 0;
    std::string name, source, family, true_type;
    int gain_code = 0;
    bool rescaled = false;  // taken at another integration time than the calibration's
    double true_cct_k = 0.0, true_lux = 0.0, true_duv = 0.0;
    bool valid = false;
    double cct_k = 0.0, duv = 0.0, x = 0.0, y = 0.0;
    double lux = 0.0;  // the packed record's, what the service reports
    double cct_error_percent = 0.0, cct_error_kelvin = 0.0, cct_error_mired = 0.0;
    double lux_error_percent = 0.0;
    double shape_error_percent = 0.0, delta_uv_prime = 0.0, most_negative_percent = 0.0;
    std::string mask_type, mask_name;
    std::string verdict;  // "", "no mask", "right", "WRONG" (mask_type_verdict_text)
};

struct ErrorFigures {
    std::size_t count = 0;
    double median_abs = 0.0, p95_abs = 0.0, worst = 0.0;
    std::string worst_name;
};

struct EvaluationOutcome {
    std::vector<EvaluatedSample> samples;
    std::vector<std::string> skipped;   // "FILE:LINE: sample 'NAME': ..." as evaluate warns
    std::string full_scale_warning;     // the samples file's counts at full scale, or ""
    std::vector<std::string> warnings;  // the command's other warnings
    int atime = 0, astep = 0;           // the timing the samples were measured at
    // summarise() of each error over the samples that have it: "cct_percent",
    // "cct_kelvin", "cct_mired", "lux_percent", "shape", "delta_uv_prime", "most_negative".
    std::vector<std::pair<std::string, ErrorFigures>> summaries;
};

// As `speclight evaluate --calibration FILE --samples FILE [--atime A] [--astep S]`: the
// samples file read, its truth checked, every sample measured at the calibration's timing.
// Throws host::ToolError with the command's messages (naming `atime`/`astep` as Python's).
EvaluationOutcome evaluate(const std::string& calibration, const std::string& samples,
                           std::optional<int> atime, std::optional<int> astep);

// Texts as `speclight measure --format csv` prints numbers: doubles in their shortest
// round-trip form, the record's floats with 9 significant digits.
std::string format_shortest(double value);
std::string format_float9(float value);
// The text as one field of that CSV (host csv_field: quoted when it must be).
std::string csv_field(const std::string& text);

}  // namespace speclight::python

#endif  // SPECLIGHT_PYTHON_HOST_ADAPTER_H
