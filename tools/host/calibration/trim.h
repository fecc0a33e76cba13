// Trimming a golden calibration to one production unit.
//
// The golden unit is calibrated in the lab against a spectroradiometer (`speclight fit`).
// Every other unit differs a little from it (each filter's sensitivity and pass band), and
// on the production line it is measured under one or more reference lights whose spectrum
// and illuminance the line knows. The golden unit's counts for such a light are not
// measured again on the line: the nominal sensor model gives them, at the unit's own
// exposure. The trim then solves, by channel position i,
//
//     w_i = w_golden,i × Σ_j r_ij / Σ_j r_ij²,   r_ij = c_unit,ij / c_golden,ij
//
// over the references j, with c the library's channel values (gain normalisation and the
// golden file's crosstalk correction): the white-balance factors that make the unit's
// channel values, as the reconstruction weighs them, those of the golden unit (the least
// squares fit of relative differences; with one reference, exactly them). A channel that
// no reference lights brightly enough (the NIR channel under an LED box) keeps its golden
// factor. With several references no factor per channel matches every light (a shifted
// pass band changes a channel's ratio from light to light), so the factors are then
// refined, by Levenberg-Marquardt from the ratio solution, until the unit reads each
// reference's u'v' and Y as the golden unit does (trim.cpp, ColourMatch). Then the
// illuminance coefficient c1 is solved so that, with the new factors, the unit's
// illuminance of each reference is the golden unit's (least squares over the references;
// c0, c2 and c3 stay as they are).
//
// Every other element of the golden file stays exactly as written: the two elements' texts
// are replaced in the golden document's text, and nothing else of it changes.
#ifndef SPECLIGHT_HOST_CALIBRATION_TRIM_H
#define SPECLIGHT_HOST_CALIBRATION_TRIM_H

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calibration/reading_measurement.h"
#include "io/count_columns.h"
#include "model/sensor_model.h"

namespace speclight::host {

// A channel with fewer counts than this carries too much shot noise (above 7 %) to trim
// from. Under an incandescent light box at the automatic gain F1 gets a few hundred counts
// while NIR nears full scale, so the floor cannot be much higher; a line that wants a
// finer trim averages several readings or integrates longer.
constexpr uint32_t kMinTrimCounts = 200;

// The trim makes a unit read each reference as the golden calibration reads the golden
// unit's expected counts of it. When that reading is further than this from the light's
// truth, the result says so: the golden model is likely not the golden unit (a real golden
// unit's measured responsivity belongs in --sensor), or the calibration reads this light
// poorly. The bundled example reads its light box 0.3 % and 0.1 % off.
constexpr double kGoldenNoteLuxPercent = 2.0;
constexpr double kGoldenNoteCctPercent = 1.0;
// Beyond this the golden model is not the golden unit at all (a cover window left out
// reads some 1800 % bright): the trim is refused rather than written. A golden unit behind
// the bundled dark-ink window, with its own model, reads its box 5 % and 11 % off.
constexpr double kGoldenRefusalPercent = 25.0;
// A trimmed factor more than this times, or less than its inverse, the golden one is not a
// unit's but a reading of another light than its reference names: refused. The modelled
// units' spreads need 0.70..1.90 under A and 0.78..1.42 under D65 (300 units each); D65 read
// as a 4000 K box needed 8.4, a 4000 K box read as D65 3.1.
constexpr double kTrimFactorLimit = 2.5;

// The trimmed unit should read each reference as the golden unit does, exactly for one
// reference but for a channel the light barely reaches, nearly for several. Further off
// than this, the result says so: the references disagree (a box that is not the light
// named), or a channel kept its golden factor.
constexpr double kTrimmedNotePercent = 1.0;

// What the trim's messages call its inputs, as the caller's users know them (the command's
// options, the Python package's keywords). `reference` names one light source,
// `references` all of them.
struct TrimInputNames {
    std::string calibration;
    std::string reference_counts;
    std::string golden_counts;
    std::string reference;
    std::string references;
    std::string lux;
    std::string sensor;
    std::string window;
    std::string unit_seed;
    std::string out;
};

struct TrimReference {
    std::string where;  // "FILE line N" for messages
    std::string name;
    std::string source;    // a light-source text (light_spectrum)
    std::string base_dir;  // for file: sources
    double lux = 0.0;      // illuminance of the reference light at the sensor
    CountReading reading;  // the unit's counts of it
    std::string note;      // for the result's notes: e.g. a --lux that overrides the column
    // The golden unit's own reading of the same light, where the line has the golden unit
    // beside it; without it the golden model gives its expected counts.
    std::optional<CountReading> golden_reading;
    std::string golden_where;  // its "FILE line N", for messages
};

struct TrimReferenceResult {
    std::string name;
    SampleMeasurement golden;     // the golden calibration on the golden unit's expected counts
    SampleMeasurement untrimmed;  // the golden calibration on the unit's counts
    double true_lux = 0.0;
    double true_cct_k = 0.0;
};

struct TrimResult {
    std::array<float, SPEC_CHANNEL_COUNT> white_balance_data{};  // as stored
    std::array<float, 4> lux_corr_coeff{};
    // Notes for the user: channels that kept their golden factor and why, references the
    // golden calibration itself reads far from their truth, a --lux over a true_lux column.
    std::vector<std::string> kept;
    std::vector<TrimReferenceResult> references;
    std::string document;  // the trimmed calibration file's text
};

// Throws ToolError for a reference that saturates a channel (at the unit's exposure or in
// the golden unit's expected counts), one that is too dark to trim from (a visible or
// Clear channel below kMinTrimCounts), a source that cannot be understood, and a golden
// file whose trimmed elements cannot be found.
TrimResult trim_calibration(const std::string& golden_path, const std::string& golden_text,
                            const LoadedCalibration& golden, const SensorModel& golden_model,
                            const std::vector<TrimReference>& references,
                            const TrimInputNames& names);

// The trimmed white-balance factor of one channel position: w_golden × Σ_j r_j / Σ_j r_j²
// over the ratios r_j = unit value / golden value of the references that light the
// channel (above). Empty when no ratio gives a finite factor: the channel keeps its golden
// factor then.
std::optional<double> trimmed_white_balance(double golden_factor,
                                            const std::vector<double>& ratios);

// The trimmed illuminance coefficient c1: with lux = c0 + K L, K = c1 + c2² + c3³ (the
// library's form), K solved by least squares so that the unit's base illuminances L
// (`unit_base`, with the trimmed factors) give the golden unit's illuminance of each
// reference (`golden_base`, with the golden factors); c0, c2 and c3 stay. Empty when the
// unit sees no light in the references.
std::optional<double> trimmed_lux_c1(const double golden_coeff[4],
                                     const std::vector<double>& golden_base,
                                     const std::vector<double>& unit_base);

// One reading of the unit under a reference light, as a row of the reference counts file
// holds it.
struct UnitReading {
    std::string where;  // "FILE line N", for messages
    std::string name;
    CountReading reading;
    std::optional<double> true_lux;
    // The light the row says it is of (a samples file's source column; empty: not said),
    // and the folder its file: sources are relative to.
    std::string source;
    std::string source_dir;
};

// The rows of a reference counts file: a samples file (in the golden calibration's channel
// positions when it has no header; the golden file's gain code where a row gives none).
// Throws ToolError for a row without atime and astep, and as read_samples_file does.
std::vector<UnitReading> read_unit_readings(const LoadedCalibration& golden,
                                            const std::string& path);

// The readings paired with their light sources, one per reading in order, each with its
// illuminance: `lux` for all of them, else the reading's true_lux. Throws ToolError when
// the counts differ (`counts_name` names the readings), a reading has no illuminance, or
// one is not a finite number above 0 lx, or a reading says it is of another light than its
// source (a --reference given for another box, or the sources in another order: the trim
// would solve factors far from any unit's).
std::vector<TrimReference> pair_references(const std::vector<UnitReading>& readings,
                                           const std::vector<std::string>& sources,
                                           std::optional<double> lux,
                                           const std::string& counts_name,
                                           const std::string& base_dir,
                                           const TrimInputNames& names);

struct UnitTrim {
    TrimResult trim;
    std::vector<TrimReference> references;
    std::vector<SampleMeasurement> trimmed;  // the trimmed file, as loaded, on each reading
};

// The golden file trimmed to the unit as `speclight trim` does it: trim_calibration of
// the golden file at `golden_path` (`golden` is that file as loaded) with `golden_model` for
// the golden unit; the document is read back through the loader and must hold the golden values
// with the trim (check_trimmed_load) before it is written, whole or not at all, to `out` ("-":
// standard output; empty: nowhere, the check runs on a temporary file that is never kept). Throws
// ToolError as trim_calibration does, for a file that cannot be written, and for an `out` that
// is the golden file or one of the golden model's files (refuse_output_over_input).
//
// `before_commit`, when given, sees the whole result once the written file has loaded back,
// before it replaces `out`: a report written there that fails (standard output full or
// closed) throws, and `out` stays as it was.
using TrimCommitHook = std::function<void(const UnitTrim&)>;
UnitTrim trim_unit(const std::string& golden_path, const LoadedCalibration& golden,
                   std::vector<TrimReference> references, const SensorModel& golden_model,
                   const std::string& out, const TrimInputNames& names,
                   const TrimCommitHook& before_commit = {});

// The golden unit's own readings of the references (`golden`, one per reference, in the
// same order), put beside the unit's. Throws ToolError (naming `golden_name`) when their
// number differs, a reading's integration time is not the unit's (the library does not
// scale counts by it, so the two would not compare), or a reading says it is of another
// light than its reference.
void attach_golden_readings(std::vector<TrimReference>& references,
                            const std::vector<UnitReading>& golden, const std::string& golden_name);

// pair_references of the unit's `readings` (from `counts_name`) with `sources`, and, when
// given, attach_golden_readings of the golden unit's (from `golden_name`); then trim_unit.
UnitTrim trim_readings(const std::string& golden_path, const LoadedCalibration& golden,
                       const std::vector<UnitReading>& readings, const std::string& counts_name,
                       const std::vector<std::string>& sources, std::optional<double> lux,
                       const std::optional<std::vector<UnitReading>>& golden_readings,
                       const std::string& golden_name, const SensorModel& golden_model,
                       const std::string& out, const TrimInputNames& names,
                       const TrimCommitHook& before_commit = {});

// trim_readings of the samples file `reference_counts` and, when `golden_counts` names a
// file, of the golden unit's readings in it.
// An `out` that is the readings or the golden readings is refused first.
UnitTrim trim_files(const std::string& golden_path, const std::string& reference_counts,
                    const std::vector<std::string>& sources, std::optional<double> lux,
                    const SensorModel& golden_model, const std::string& out,
                    const std::string& golden_counts, const TrimInputNames& names,
                    const TrimCommitHook& before_commit = {});

// Throws ToolError (a fault of the tool) unless `loaded` holds the golden record's values
// with the trimmed white balance and illuminance coefficients, bit for bit.
void check_trimmed_load(const spec_param_from_xml_t& golden, const spec_param_from_xml_t& loaded,
                        const TrimResult& trim, const std::string& path);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_CALIBRATION_TRIM_H
