// A whole calibration, from training files to the calibration file a device loads.
//
// The road: read the training set and the mask list (the masks default to the training
// folder's), and the drawn units' training sets that score a fitted crosstalk; refuse an
// output that is one of the files they stand on, and find out whether it can be written at
// all, before the fit, which takes seconds; choose the regularisation by cross-validation
// when asked; fit the crosstalk and the matrix (fit_with_crosstalk); render the file with its
// header comment. Then write it, whole or not at all, only once the loader reads it back as
// fitted and it measures every training sample. The command line and the Python package
// both take this road, each naming the inputs as its users know them.
#ifndef SPECLIGHT_HOST_CALIBRATION_CALIBRATION_FIT_H
#define SPECLIGHT_HOST_CALIBRATION_CALIBRATION_FIT_H

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calibration/crosstalk_fit.h"
#include "calibration/error_stats.h"
#include "calibration/fit.h"
#include "calibration/regularisation_cv.h"
#include "common/output_file.h"

namespace speclight::host {

// How a calibration fit treats the near-infrared crosstalk.
struct CrosstalkChoice {
    enum class Kind {
        kFit,    // searched for with the matrix, kept where the held-out error improves
        kOff,    // the settings' own x_talk_nir_clear_to_fx and spec_value_scaling
        kGiven,  // `given` as x_talk_nir_clear_to_fx
    };
    Kind kind = Kind::kFit;
    std::array<double, SPEC_CHANNEL_COUNT> given{};  // by channel position
    CrosstalkSearch search;                          // for kFit
};

struct CalibrationFit {
    FitResult fit;
    FitSettings settings;                   // what the matrix was fitted with
    std::optional<CrosstalkFit> crosstalk;  // the search, when it ran
};

// A whole calibration: the crosstalk as `choice` says, then the matrix, the illuminance
// coefficients and the masks (fit_calibration, with `reference_spectra_option`). Throws
// ToolError as fit_crosstalk and fit_calibration do.
CalibrationFit fit_with_crosstalk(const std::vector<ReferenceSample>& training,
                                  const std::vector<ReferenceSample>& masks, FitSettings settings,
                                  const CrosstalkChoice& choice = {},
                                  const std::string& reference_spectra_option = "");

// The header comment of a fitted calibration file: what it was fitted from and how, the
// integration time its counts need (timing_sentence), and the crosstalk when it was kept.
// `writer` names the program ("'speclight fit'").
std::string calibration_fit_comment(const CalibrationFit& fit, std::size_t training_count,
                                    std::size_t mask_count, const std::string& writer);

// What the fit's messages call its inputs and its output, as the caller's users know them
// (the command's options, the Python package's keywords).
struct FitInputNames {
    std::string training;
    std::string masks;
    std::string unit_training;
    std::string out;
    std::string reference_spectra;  // how to ask for masks' reference spectra
};

struct FitRequest {
    // The sets: a CSV, or a folder holding training.csv / masks.csv. Empty `masks`: the
    // training folder's.
    std::string training;
    std::string masks;
    // Training sets of drawn units (the training set's lights, in its order), each a
    // CrosstalkSearch::unit_training of `crosstalk`.
    std::vector<std::string> unit_training;
    FitSettings settings;
    CrosstalkChoice crosstalk;
    // Empty: the settings' ridge and smoothness. Otherwise the candidate with the lowest
    // cross-validated shape error over `cv_folds` folds (choose_regularisation_by_cv).
    std::vector<Regularisation> cv_grid;
    int cv_folds = 5;
    // Where the file will go ("-": standard output; empty: nowhere), refused over an input
    // before the fit.
    std::string out;
    std::string writer;  // for calibration_fit_comment
    FitInputNames names;
    // Where the sets' reading warnings go (counts near the sensor's full scale); none:
    // they are dropped.
    std::function<void(const std::string&)> warn;
};

// The sets a fit reads, and every file they stand on (the lists and the spectra they name).
struct FitSets {
    std::vector<ReferenceSample> training;
    std::vector<ReferenceSample> masks;
    std::vector<NamedInput> inputs;
};

// The illuminance of the training lights' spectra, lowest and highest: what a fit's
// illuminance is scaled to. Spectra in mW/m²/nm instead of W/m²/nm make a calibration that
// reads a thousand times the light, with a small training error all the same.
struct IlluminanceRange {
    double lowest = 0.0;
    double highest = 0.0;
};
IlluminanceRange training_illuminance(const std::vector<ReferenceSample>& training);
// Beyond these the spectra are likely in the wrong unit: brighter than direct sunlight
// (about 100 000 lx), or darker than a moonlit night.
constexpr double kBrightestTrainingLux = 200000.0;
constexpr double kDarkestTrainingLux = 0.1;

// The request's training set and mask list, read from its paths. Throws ToolError as
// read_reference_samples does, and when the masks are left to the training folder but the
// training set is a file.
FitSets read_fit_sets(const FitRequest& request);

struct FittedCalibration {
    CalibrationFit fit;
    std::optional<RegularisationChoice> cv;  // when the regularisation was cross-validated
    double cv_seconds = 0.0;                 // what that took
    std::string text;                        // the calibration file
};

// `sets` fitted as the request asks. It warns (request.warn) of training lights whose
// illuminance is beyond the range above. First the drawn units' sets are read (their files are
// inputs too), and an `out` over any input, or one that cannot be written, is refused; then
// the cross-validation, fit_with_crosstalk and the file's text. Throws ToolError.
FittedCalibration fit_calibration_file(const FitSets& sets, const FitRequest& request);

// The training set measured through the file as the library loads it: illuminance and CCT
// errors in per cent of the truth (CCT only where the measurement's is valid), shape error
// in per cent and Δu′v′ (only where the reconstruction has a shape; spectral_error.h).
struct TrainingReadBack {
    std::vector<NamedError> lux;
    std::vector<NamedError> cct;
    std::vector<NamedError> shape;
    std::vector<NamedError> duv_prime;
};

// Writes `fitted.text` to `out`, whole or not at all (write_whole_file; "-": standard
// output; empty: nowhere), once the file written loads back as fitted (check_round_trip)
// and measures every sample of `training`; the check always runs, on a temporary file
// that is never kept when the target is not a file. Throws ToolError, and the target keeps
// its old bytes, when it does not.
TrainingReadBack write_fitted_calibration(const FittedCalibration& fitted,
                                          const std::vector<ReferenceSample>& training,
                                          const std::string& out);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_CALIBRATION_CALIBRATION_FIT_H
