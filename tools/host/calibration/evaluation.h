// A calibration measured against samples of known light: per-sample errors and their
// summaries (median, 95th percentile and worst magnitude), for `speclight evaluate`, its
// lots and its report.
//
// Errors are signed, measured minus true: the CCT error in per cent of the true CCT (and
// in kelvin and mired), the illuminance error in per cent of the true illuminance. A
// sample without a valid measured CCT has no CCT error; a sample without a truth column
// has no error of that kind.
//
// Beside them, the spectrum's own error (calibration/spectral_error.h,
// measured_spectral_error) for every sample whose source names its true spectrum: the shape
// error and most negative value of the library's reconstruction, and Δu′v′ between the true
// spectrum and the measured (x, y). The true spectrum is the relative one that the source
// names (light_spectrum; a file: source relative to the samples file's folder): neither
// measure depends on its level.
#ifndef SPECLIGHT_HOST_CALIBRATION_EVALUATION_H
#define SPECLIGHT_HOST_CALIBRATION_EVALUATION_H

#include <optional>
#include <string>
#include <vector>

#include "calibration/error_stats.h"
#include "calibration/reading_measurement.h"
#include "calibration/spectral_error.h"
#include "io/exposure.h"
#include "io/samples_file.h"

namespace speclight::host {

// The counts as the calibration's integration time would have given them: the library does
// not scale counts by integration time, so a service scales them first. Counts taken at
// that time come back unchanged.
CountReading at_calibration_timing(const CountReading& reading, int atime, int astep);

// The integration time a calibration was made for, to which samples taken at another are
// rescaled: `atime`, `astep` where given, else what the file's header records (a fitted
// file says what its counts were taken with, and a trimmed one keeps it), else the
// example's. A calibration fitted at ATIME 50 read at the default 100 would be 296 % off.
struct EvaluationTiming {
    int atime = kExampleAtime;
    int astep = kExampleAstep;
    // When a given value departs from the file's record: "FILE says its counts were taken
    // with ATIME 100, ASTEP 999; the samples are rescaled to ... as `given_name` give".
    std::string warning;
};
// Throws ToolError "'FILE': ...; give `both_name`" when the header's record is not legible
// (`both_name`: how the caller names the two settings, "--atime and --astep").
EvaluationTiming evaluation_timing(const std::string& calibration, std::optional<int> atime,
                                   std::optional<int> astep, const std::string& both_name,
                                   const std::string& given_name);

struct SampleEvaluation;
// Throws ToolError "none of the N samples could be evaluated" ("the one sample ...") when
// every one of `sample_count` samples was skipped: there are no figures at all, where a
// partial evaluation (exit 3) promises the others' figures.
void require_evaluated(const std::vector<SampleEvaluation>& evaluations, std::size_t sample_count);
// "3 of 36 samples were taken at another integration time and rescaled to ATIME 100,
// ASTEP 999 (the calibration's; `settings_name` set it)", or "" when none was: the library
// does not scale counts by integration time, so such samples are rescaled first.
std::string rescaled_warning(const std::vector<SampleEvaluation>& evaluations, int atime, int astep,
                             const std::string& settings_name);

struct SampleEvaluation {
    Sample sample;         // as read
    CountReading reading;  // as measured (at the calibration's timing)
    bool rescaled = false;
    SampleMeasurement measurement;
    std::optional<double> cct_error_percent;
    std::optional<double> cct_error_kelvin;
    std::optional<double> cct_error_mired;
    std::optional<double> lux_error_percent;
    std::optional<SpectralError> spectral;  // when the sample has a source
};

// `source` names the samples file in messages (a sample without atime/astep cannot be
// rescaled and is a fault). A sample the library refuses, or whose lux, CCT or
// chromaticity is not a number, is left out and its reason added to `skipped`
// ("FILE:LINE: sample 'NAME': ..."), as `speclight evaluate` skips it. A source that cannot
// be read is a fault: ToolError "FILE:LINE: source: ...". A reconstruction that has no
// positive value over 380..780 nm has no spectral error.
std::vector<SampleEvaluation> evaluate_samples(const LoadedCalibration& sensor,
                                               const std::vector<Sample>& samples,
                                               const std::string& source, int atime, int astep,
                                               std::vector<std::string>& skipped);

// Throws ToolError "FILE:LINE: true_lux: V is not a positive, finite number" for a truth
// value that no light has (0, negative, not finite): its errors would be infinite or
// meaningless.
void check_truth(const std::string& path, const Sample& sample);

// The samples file read in the calibration's channel positions (a file without a header
// lists counts in that order), its truth values checked.
std::vector<Sample> read_samples_for(const LoadedCalibration& sensor, const std::string& path);

// One figure of a summary as the tables show it: "-" when no sample had such an error (a
// file without that truth column), where 0.00 would pass for a perfect result.
std::string figure_text(const ErrorSummary& summary, double ErrorSummary::*figure, int decimals);

// An illuminance as the tables show it: four significant digits ("1235", "49.87"), and one
// of 10 klx or more in whole lux ("123457"), where four digits would print "1.235e+05".
std::string lux_text(double lux);

// The CCT (%) and illuminance (%) errors of a set of evaluations.
std::vector<NamedError> cct_errors(const std::vector<SampleEvaluation>& evaluations);
std::vector<NamedError> lux_errors(const std::vector<SampleEvaluation>& evaluations);
// The shape errors (%), Δu′v′ and most negative values (% of the peak) of those that have a
// spectral error.
std::vector<NamedError> shape_errors(const std::vector<SampleEvaluation>& evaluations);
std::vector<NamedError> delta_uv_primes(const std::vector<SampleEvaluation>& evaluations);
std::vector<NamedError> most_negative_values(const std::vector<SampleEvaluation>& evaluations);

// The family a sample is summarised in: its family column, else its true type, else "-".
std::string family_of(const Sample& sample);

struct FamilySummary {
    std::string family;
    std::size_t count = 0;  // evaluated samples of the family
    ErrorSummary shape, delta_uv_prime, cct, lux;
    // Of the samples whose true type some mask of the calibration has: how many got a best
    // mask of that type. `typed` is 0 when no mask has the family's types.
    std::size_t typed = 0;
    std::size_t right_type = 0;
};
// True when one of the calibration's masks has this type: a sample of a type no mask has
// cannot get a best mask of its own type, so it counts neither as right nor as wrong.
bool has_mask_of_type(const LoadedCalibration& sensor, const std::string& type);

// Whether a sample's best mask is of its true type: the one rule behind the table's
// "right"/"WRONG", the counts of the summary, the families and the report page.
enum class MaskTypeVerdict {
    kUntyped,  // the sample has no true type
    kNoMask,   // no mask of the calibration has its type: neither right nor wrong
    kRight,
    kWrong,
};
MaskTypeVerdict mask_type_verdict(const SampleEvaluation& e, const LoadedCalibration& sensor);
// The samples of a wrong best mask that a summary names, the rest counted ("and 40 more"):
// a file of a hundred thousand samples should not make a line of thousands of names.
constexpr std::size_t kNamedWrongTypes = 20;
// "", "no mask", "right", "WRONG".
const char* mask_type_verdict_text(MaskTypeVerdict verdict);

// One summary per family, in the order the families first appear.
std::vector<FamilySummary> family_summaries(const std::vector<SampleEvaluation>& evaluations,
                                            const LoadedCalibration& sensor);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_CALIBRATION_EVALUATION_H
