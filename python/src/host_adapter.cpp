/*
 * Bridges the Python package to the host tools. It turns plain option structs, row-major count
 * arrays and parallel columns into host requests, samples and readings, calls the host function,
 * and copies the result into flat outcome structs. NaN stands for a missing number in both
 * directions and is turned into or out of std::optional on the way. A loaded calibration keeps a
 * parameter copy and a text lookup beside the host object, so that measuring many samples can
 * report masks by index. The fit and the trim each have a file entry and an array entry that meet
 * in shared code.
 */
#include "host_adapter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>

#include "calibration/calibration_fit.h"
#include "calibration/check.h"
#include "calibration/evaluation.h"
#include "calibration/loaded_calibration.h"
#include "calibration/regularisation_cv.h"
#include "calibration/trim.h"
#include "common/data_paths.h"
#include "common/escape.h"
#include "common/output_file.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/count_columns.h"
#include "io/training_set.h"
#include "model/generated_counts.h"
#include "model/light_sources.h"
#include "model/reference_colorimetry.h"
#include "model/sensor_model.h"

namespace speclight::python {
namespace {

// The model as the command's sensor options make it (make_sensor_model).
host::SensorModel model_of(const SensorChoice& choice) {
    return host::make_sensor_model(choice.sensor, choice.window, choice.unit_seed);
}

// The finding does not say how serious it is. The caller supplies the severity according to which
// of the report's two lists the finding came from.
Finding finding_of(const host::CheckFinding& f, const char* severity) {
    return Finding{f.line, severity, host::describe(f), f.element, f.item};
}

// Lists all faults first and then all warnings, each group in the report's own order, so the
// result is not sorted by line.
std::vector<Finding> findings_of(const host::CheckReport& report) {
    std::vector<Finding> findings;
    for (const auto& f : report.faults) findings.push_back(finding_of(f, "fault"));
    for (const auto& f : report.warnings) findings.push_back(finding_of(f, "warning"));
    return findings;
}

// The NUL between the parts keeps keys unambiguous: type "ab" with name "c" and type "a" with name
// "bc" would otherwise both give "abc". Neither part can contain a NUL because both arrive as C
// strings. The key is built the same way for storing and for finding, so a change here affects
// both.
std::string mask_key(const char* type, const char* name) {
    std::string key = type;
    key += '\0';
    key += name;
    return key;
}

// Samples per thread below which another thread costs more than it saves.
constexpr std::size_t kMinSamplesPerThread = 256;

}  // namespace

// The values are matched to the fields of SensorLimits by position, so this list must follow the
// order in which the struct declares them.
SensorLimits sensor_limits() {
    return SensorLimits{host::kMaxGainCode,    host::kMaxAtime,     host::kMaxAstep,
                        host::kExampleAtime,   host::kExampleAstep, host::kMaxMeasureThreads,
                        host::kSensorFullScale};
}

std::uint64_t max_calibration_file_bytes() {
    return host::kMaxCalibrationFileBytes;
}

std::string full_scale_count_warning(const std::string& where, uint32_t count) {
    return host::full_scale_warning(where, count, host::kSensorFullScale);
}

CheckOutcome check_file(const std::string& path) {
    const host::CheckReport report = host::check_calibration_file(path);
    CheckOutcome outcome;
    // The switch has no default branch: a verdict added to the host enum needs its own case here,
    // otherwise outcome.verdict keeps its initial value.
    switch (report.verdict) {
        case host::CheckVerdict::kLoads:
            outcome.verdict = "loads";
            break;
        case host::CheckVerdict::kRefused:
            outcome.verdict = "refused";
            break;
        case host::CheckVerdict::kUnreadable:
            outcome.verdict = "unreadable";
            break;
    }
    outcome.loader_result = report.loader_result();
    for (const auto& f : report.faults) outcome.faults.push_back(finding_of(f, "fault"));
    for (const auto& f : report.warnings) outcome.warnings.push_back(finding_of(f, "warning"));
    outcome.unreadable_reason = report.unreadable_reason;
    outcome.mask_count = report.mask_count;
    return outcome;
}

// ---- LoadedCalibration -------------------------------------------------------------------

LoadedCalibration::LoadedCalibration(const std::string& path) : path_(path) {
    // Only a ToolError from the load becomes a CalibrationRefused. Other exceptions, such as
    // std::bad_alloc, reach the caller unchanged.
    try {
        owner_ = std::make_unique<host::LoadedCalibration>(host::LoadedCalibration::load(path));
    } catch (const host::ToolError& error) {
        // The load error carries a single message, so the file is checked a second time from its
        // path to collect the full list of findings. That list describes the file as it stands at
        // this second read.
        throw CalibrationRefused(error.what(), findings_of(host::check_calibration_file(path)));
    }
    // Must come before the loop below, which numbers the masks by their place in this copy.
    // masks() hands out the same array, so a mask_index written by measure_range can be used
    // directly as an index into it.
    param_copy_ = owner_->param();
    for (uint32_t m = 0; m < param_copy_.mask_count; ++m) {
        const spec_light_source_mask_t& mask = param_copy_.masks[m];
        // emplace does not replace an existing key, so when two masks share type and name the
        // lower index stays: masks 2 and 5 with equal texts are both reported as 2.
        mask_by_text_.emplace(mask_key(mask.type, mask.name), static_cast<int32_t>(m));
    }
}

// Defined here, where host::LoadedCalibration is a complete type, because destroying the object
// behind owner_ requires that.
LoadedCalibration::~LoadedCalibration() = default;

const spec_light_source_mask_t* LoadedCalibration::masks() const {
    return param_copy_.masks;
}
const double* LoadedCalibration::mask_min() const {
    return owner_->mask_min();
}
const double* LoadedCalibration::mask_max() const {
    return owner_->mask_max();
}

// Measures the samples begin to end - 1 and writes exactly those rows of the output columns. It
// changes no member and touches no other row, which lets measure() run it on several disjoint
// ranges at once. Both branches fill the same columns, so a column added to MeasureColumns must be
// written in each of them.
void LoadedCalibration::measure_range(const uint32_t* counts, const uint8_t* gains,
                                      std::size_t begin, std::size_t end,
                                      const MeasureColumns& out) const {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr float nanf = std::numeric_limits<float>::quiet_NaN();
    // Both buffers are reused for all samples of the range. The failure branch never reads m, so
    // values left from an earlier sample cannot reach a failed row.
    host::SampleMeasurement m;
    host::PositionCounts sample{};
    for (std::size_t i = begin; i < end; ++i) {
        // counts is row-major with SPEC_CHANNEL_COUNT values per sample, so sample i starts at i *
        // SPEC_CHANNEL_COUNT. The copy length is that of the host array, which must therefore hold
        // exactly one row.
        std::memcpy(sample.data(), counts + i * SPEC_CHANNEL_COUNT, sizeof sample);
        const host::LibraryOutcome outcome = owner_->measure(sample, gains[i], m);
        if (outcome.ok()) {
            out.lux[i] = m.lux;
            out.cct[i] = m.cct_k;
            out.valid[i] = m.valid ? 1 : 0;
            out.duv[i] = m.duv;
            out.x[i] = m.x;
            out.y[i] = m.y;
            out.weighted_cct[i] = m.weighted_cct_k;
            out.similarity[i] = m.similarity;
            // The measurement names its mask by text, while the column holds an index. The pair is
            // looked up in the map filled by the constructor, and -1 means that no loaded mask has
            // this type and name.
            const auto found =
                mask_by_text_.find(mask_key(m.mask_type.c_str(), m.mask_name.c_str()));
            out.mask_index[i] = found == mask_by_text_.end() ? -1 : found->second;
            out.output_lux[i] = m.output.lux;
            out.output_cct[i] = m.output.cct;
            out.output_valid[i] = m.output.valid;
            // A library success can still hold a field that is not finite. Such a row keeps its
            // values as measured but gets kResultNotANumber, so a caller has to look at the code
            // and not only at the numbers.
            out.code[i] = m.non_finite_field() != nullptr ? kResultNotANumber : SPEC_OK;
        } else {
            // A failed sample does not stop the range: its numbers become NaN, its flags 0 and its
            // mask index -1, and the code column holds the library's own error code.
            out.lux[i] = out.cct[i] = out.duv[i] = out.x[i] = out.y[i] = nan;
            out.weighted_cct[i] = out.similarity[i] = nan;
            out.valid[i] = 0;
            out.mask_index[i] = -1;
            out.output_lux[i] = out.output_cct[i] = nanf;
            out.output_valid[i] = 0;
            out.code[i] = outcome.code;
        }
    }
}

// Splits n samples into contiguous slices, one per thread, with the calling thread taking slice 0.
// A request for 0 threads counts as 1, and kMaxMeasureThreads is the upper cap. With n = 1000 and
// 8 threads asked for, 1000 / 256 = 3 allows at most three slices; with n = 200 the quotient is 0
// and is raised to 1, so no thread is started.
void LoadedCalibration::measure(const uint32_t* counts, const uint8_t* gains, std::size_t n,
                                unsigned threads, const MeasureColumns& out) const {
    std::size_t parts = std::clamp<std::size_t>(threads, 1, host::kMaxMeasureThreads);
    parts = std::min(parts, std::max<std::size_t>(1, n / kMinSamplesPerThread));
    // Sized in full before a thread starts and never resized. Each slice writes only its own slot,
    // so no lock is needed.
    std::vector<std::exception_ptr> errors(parts);
    // An exception that leaves a std::thread function ends the process, so each slice stores its
    // exception for the calling thread to rethrow after the joins.
    const auto run = [&](std::size_t t) {
        try {
            // The end of slice t is computed by the same formula as the start of slice t + 1, so
            // the slices leave no gap and no overlap. For n = 1000 and three parts they are 0 to
            // 333, 333 to 666 and 666 to 1000.
            measure_range(counts, gains, n * t / parts, n * (t + 1) / parts, out);
        } catch (...) {
            errors[t] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    try {
        for (std::size_t t = 1; t < parts; ++t) workers.emplace_back(run, t);
    } catch (const std::system_error&) {
        // The system gives no more threads: this one measures the slices left over.
    }
    run(0);
    // Threads are started in slice order, so workers.size() of them cover slices 1 to
    // workers.size(). With four parts and two started threads, slice 3 is run here; when all were
    // started the loop does nothing.
    for (std::size_t t = workers.size() + 1; t < parts; ++t) run(t);
    // The workers use errors and other locals by reference, so they must all have finished before
    // errors is read or this function is left.
    for (auto& w : workers) w.join();
    // When several slices failed, the exception of the lowest slice is thrown and the others are
    // dropped. The output columns may then be partly written.
    for (const auto& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

// Writes one row of SPEC_SPECTRUM_LEN doubles per sample, on the calling thread. A sample that
// cannot be reconstructed gets a row full of NaN and the loop goes on; its error code is not
// passed on, so the NaN row is the sign of failure.
void LoadedCalibration::spectra(const uint32_t* counts, const uint8_t* gains, std::size_t n,
                                double* out) const {
    host::PositionCounts sample{};
    host::Spectrum spectrum{};
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(sample.data(), counts + i * SPEC_CHANNEL_COUNT, sizeof sample);
        double* row = out + i * SPEC_SPECTRUM_LEN;
        if (owner_->reconstruct(sample, gains[i], spectrum).ok()) {
            std::memcpy(row, spectrum.data(), sizeof spectrum);
        } else {
            std::fill(row, row + SPEC_SPECTRUM_LEN, std::numeric_limits<double>::quiet_NaN());
        }
    }
}

// ---- data folder, light sources and the sensor model ----------------------------------

void set_data_dir(const std::string& dir) {
    host::set_data_dir(dir);
}

std::string data_dir() {
    return host::data_dir();
}

Spectrum621 light_source(const std::string& source, const std::string& base_dir,
                         std::optional<double> lux) {
    host::Spectrum spectrum = host::light_spectrum(source, base_dir);
    // Without a lux value the spectrum keeps the scale that light_spectrum gave it.
    if (lux) spectrum = host::scaled_to_lux(spectrum, *lux, source);
    return spectrum;
}

// Goes through the tristimulus values of the spectrum. The pair holds the colour temperature in
// kelvin first and Duv second.
std::pair<double, double> reference_cct(const Spectrum621& spectrum) {
    const host::CctDuv truth = host::reference_cct(host::tristimulus(spectrum));
    return {truth.cct_k, truth.duv};
}

Spectrum621 scaled_to_lux(const Spectrum621& spectrum, double lux, const std::string& what) {
    return host::scaled_to_lux(spectrum, lux, what);
}

// gain_code is both input and output: a negative value asks for an automatic gain, and on return
// it holds the code the counts were simulated with. warning is overwritten on each successful
// call, so text from an earlier call does not remain.
std::array<uint32_t, SPEC_CHANNEL_COUNT> simulate(const Spectrum621& irradiance, int& gain_code,
                                                  int atime, int astep,
                                                  std::optional<uint64_t> noise_seed,
                                                  const SensorChoice& sensor,
                                                  std::string& warning) {
    const host::SensorModel model = model_of(sensor);
    host::Exposure exposure;
    exposure.atime = atime;
    exposure.astep = astep;
    // A negative gain code is only a request for automatic choice, so it is checked as 0. This
    // lets check_exposure judge atime and astep before auto_gain_code works with them.
    exposure.gain_code = gain_code < 0 ? 0 : gain_code;
    host::check_exposure(exposure);
    if (gain_code < 0) exposure.gain_code = host::auto_gain_code(model, irradiance, atime, astep);
    gain_code = exposure.gain_code;
    std::optional<host::ShotNoise> noise;
    // The noise source is built anew from the seed in each call, so no noise state carries over
    // from one call to the next. Without a seed a null pointer is passed below.
    if (noise_seed) noise.emplace(*noise_seed);
    host::CountReading reading;
    reading.exposure = exposure;
    reading.counts = host::simulate_counts(model, irradiance, exposure, noise ? &*noise : nullptr);
    warning = host::full_scale_warning(reading, host::default_channel_order());
    return reading.counts;
}

// ---- the fit ---------------------------------------------------------------------------

namespace {

// Copies the options field by field, so an option added to FitOptions has no effect on the fit
// until it is carried over here, in crosstalk_choice or in request_of.
host::FitSettings settings_of(const FitOptions& options) {
    host::FitSettings settings;
    // The same check as a --channels list: each channel exactly once.
    settings.channel_order =
        host::parse_channel_order(host::format_channel_order(options.channel_order));
    settings.ridge = options.ridge;
    settings.shot_noise_weight = options.shot_noise_weight;
    settings.smoothness = options.smoothness;
    settings.colour_weight = options.colour_weight;
    settings.a_gain = options.a_gain;
    settings.flicker_sample_rate = options.flicker_sample_rate;
    settings.white_balance_data = options.white_balance_data;
    settings.spec_value_scaling = options.spec_value_scaling;
    settings.x_talk_nir_clear_to_fx = options.x_talk_nir_clear_to_fx;
    settings.configuration_name = options.configuration_name;
    settings.mask_spectra = options.reference_mask_spectra ? host::MaskSpectra::kReference
                                                           : host::MaskSpectra::kReconstructed;
    return settings;
}

// Filled by position: the order must match the fields of HeldOut, and swapped neighbours of the
// same type would still compile.
HeldOut held_out_of(const host::HeldOutErrors& e) {
    return HeldOut{e.score,          e.cct_median_abs, e.cct_p95_abs,
                   e.lux_median_abs, e.lux_p95_abs,    e.count};
}

// The text must match one of the three words exactly, case included; anything else throws. The
// given coefficients are taken over only for "given", while the search settings are copied for all
// three kinds.
host::CrosstalkChoice crosstalk_choice(const FitOptions& options) {
    host::CrosstalkChoice choice;
    if (options.crosstalk == "fit") {
        choice.kind = host::CrosstalkChoice::Kind::kFit;
    } else if (options.crosstalk == "off") {
        choice.kind = host::CrosstalkChoice::Kind::kOff;
    } else if (options.crosstalk == "given") {
        choice.kind = host::CrosstalkChoice::Kind::kGiven;
        choice.given = options.crosstalk_given;
    } else {
        throw host::ToolError("crosstalk must be 'fit', 'off' or 10 coefficients by position");
    }
    choice.search.trimmed_units = options.crosstalk_units;
    choice.search.unit_spread = options.crosstalk_unit_spread;
    return choice;
}

// The fit as `speclight fit` makes it, with the inputs named by the keywords of fit().
host::FitRequest request_of(const FitOptions& options) {
    // The training and masks paths are left unset here: fit_files adds them afterwards, and
    // fit_arrays hands over its samples without them.
    host::FitRequest request;
    request.settings = settings_of(options);
    request.crosstalk = crosstalk_choice(options);
    // Without cross-validation the grid and the fold count keep the defaults of FitRequest.
    if (options.regularisation_cv) {
        request.cv_grid =
            host::regularisation_grid(host::default_cv_ridges(), host::default_cv_smoothness());
        request.cv_folds = options.cv_folds;
    }
    request.unit_training = options.unit_training;
    request.out = options.out;
    request.writer = "the speclight Python package";
    request.names = {"training", "masks", "unit_training", "out", "mask_spectra=\"reference\""};
    return request;
}

// Common end of fit_files and fit_arrays: fits, writes the result, then copies the figures. The
// request is taken by value because the warning callback set here refers to the local outcome; the
// caller's request never holds it. If the fit throws, the write is not reached and the warnings
// collected so far are lost with outcome.
FitOutcome fit(const host::FitSets& sets, host::FitRequest request) {
    FitOutcome outcome;
    request.warn = [&outcome](const std::string& warning) { outcome.warnings.push_back(warning); };
    const host::FittedCalibration fitted = host::fit_calibration_file(sets, request);
    host::write_fitted_calibration(fitted, sets.training, request.out);
    const host::CalibrationFit& result = fitted.fit;
    outcome.xml = fitted.text;
    outcome.atime = result.fit.atime;
    outcome.astep = result.fit.astep;
    outcome.lux_scale = result.fit.lux_scale;
    outcome.training_count = sets.training.size();
    outcome.mask_count = sets.masks.size();
    // The crosstalk part exists in the outcome only when the fit produced one, so callers must
    // test for it before reading it.
    if (result.crosstalk) {
        const host::CrosstalkFit& c = *result.crosstalk;
        CrosstalkOutcome& o = outcome.crosstalk.emplace();
        o.kept = c.kept;
        o.without = held_out_of(c.without);
        o.fitted = held_out_of(c.fitted);
        o.with = held_out_of(c.with);
        o.x_talk_nir_clear_to_fx = c.x_talk_nir_clear_to_fx;
        o.spec_value_scaling = c.spec_value_scaling;
        o.fitted_x_talk = c.fitted_x_talk;
        o.fitted_scaling = c.fitted_scaling;
        o.scorings = c.scorings;
        o.lights = c.lights;
        o.trimmed_units = c.trimmed_units;
        o.drawn_units = c.drawn_units;
        o.trim_reference = c.trim_reference;
    }
    return outcome;
}

// Turns parallel columns into samples, row j of each column describing sample j. The length comes
// from names, so the other columns need at least as many rows; only weight may be empty, and the
// samples then keep their default weight.
std::vector<host::ReferenceSample> samples_of(const ReferenceArrays& arrays) {
    std::vector<host::ReferenceSample> samples(arrays.names.size());
    for (std::size_t j = 0; j < samples.size(); ++j) {
        host::ReferenceSample& s = samples[j];
        s.line = static_cast<int>(j) + 1;
        s.name = arrays.names[j];
        s.type = arrays.types[j];
        // NaN marks a row without a colour temperature; the sample's field is then left unset, so
        // NaN does not enter the fit as a value.
        if (!std::isnan(arrays.cct_k[j])) s.cct_k = arrays.cct_k[j];
        s.spectrum = arrays.spectra[j];
        if (!arrays.weight.empty()) s.weight = arrays.weight[j];
        // Counts are optional per row. The gain, atime and astep columns are read only for rows
        // that have them, so their entries in other rows do not matter.
        if (arrays.counts[j]) {
            host::CountReading reading;
            reading.exposure.gain_code = arrays.gain[j];
            reading.exposure.atime = arrays.atime[j];
            reading.exposure.astep = arrays.astep[j];
            host::check_exposure(reading.exposure);
            reading.counts = *arrays.counts[j];
            s.reading = reading;
        }
    }
    return samples;
}

}  // namespace

// request_of runs before any input is read, so an invalid channel order or crosstalk choice is
// reported without touching the files.
FitOutcome fit_files(const std::string& training, const std::string& masks,
                     const FitOptions& options) {
    host::FitRequest request = request_of(options);
    request.training = training;
    request.masks = masks;
    return fit(host::read_fit_sets(request), request);
}

// Builds the sets from memory where fit_files reads them from disk; from there both take the same
// path through fit().
FitOutcome fit_arrays(const ReferenceArrays& training, const ReferenceArrays& masks,
                      const FitOptions& options) {
    const host::FitRequest request = request_of(options);
    host::FitSets sets;
    sets.training = samples_of(training);
    sets.masks = samples_of(masks);
    return fit(sets, request);
}

// ---- the trim ---------------------------------------------------------------------------

namespace {

TrimMeasured measured_of(const host::SampleMeasurement& m) {
    return TrimMeasured{m.lux, m.cct_k, m.valid, m.duv};
}

TrimOutcome outcome_of(const host::UnitTrim& unit) {
    TrimOutcome outcome;
    outcome.white_balance_data = unit.trim.white_balance_data;
    outcome.lux_corr_coeff = unit.trim.lux_corr_coeff;
    outcome.notes = unit.trim.kept;
    outcome.document = unit.trim.document;
    // unit.references, unit.trim.references and unit.trimmed are parallel lists: index j is the
    // same light in each. The source comes from the first, the truth with the golden and untrimmed
    // measurements from the second, and the trimmed measurement from the third.
    for (std::size_t j = 0; j < unit.references.size(); ++j) {
        const host::TrimReferenceResult& r = unit.trim.references[j];
        TrimReferenceOutcome o;
        o.name = r.name;
        o.source = unit.references[j].source;
        o.true_lux = r.true_lux;
        o.true_cct_k = r.true_cct_k;
        o.golden = measured_of(r.golden);
        o.untrimmed = measured_of(r.untrimmed);
        o.trimmed = measured_of(unit.trimmed[j]);
        outcome.references.push_back(o);
    }
    return outcome;
}

}  // namespace

namespace {

// Turns parallel columns into readings, with as many rows as names has; the other columns must be
// at least that long. label starts the position text used in messages, so the second row of
// "reference_counts" becomes "reference_counts row 2".
std::vector<host::UnitReading> readings_of(const UnitReadingArrays& readings,
                                           const std::string& label) {
    const std::size_t n = readings.names.size();
    std::vector<host::UnitReading> unit(n);
    for (std::size_t j = 0; j < n; ++j) {
        host::UnitReading& r = unit[j];
        r.where = label + " row " + std::to_string(j + 1);
        r.name = readings.names[j];
        r.reading.exposure.gain_code = readings.gain[j];
        r.reading.exposure.atime = readings.atime[j];
        r.reading.exposure.astep = readings.astep[j];
        try {
            host::check_exposure(r.reading.exposure);
        } catch (const host::ToolError& error) {
            // The exposure check does not know the row, so its message is thrown again with the
            // row's position in front.
            throw host::ToolError(r.where + ": " + error.what());
        }
        r.reading.counts = readings.counts[j];
        // NaN means that the true lux is not known; the field then stays unset.
        if (!std::isnan(readings.true_lux[j])) r.true_lux = readings.true_lux[j];
    }
    return unit;
}

// The golden unit's own readings, when given, and what names them in messages.
std::optional<std::vector<host::UnitReading>> golden_of(const host::LoadedCalibration& loaded,
                                                        const GoldenReadings& golden) {
    // Arrays win over a path when both are set, and having neither gives an empty optional.
    // golden_name below must test in the same order, or messages would name the wrong input.
    if (golden.arrays) return readings_of(*golden.arrays, "golden_counts");
    if (!golden.path.empty()) return host::read_unit_readings(loaded, golden.path);
    return std::nullopt;
}

std::string golden_name(const GoldenReadings& golden) {
    return golden.arrays ? std::string("golden_counts") : golden.path;
}

// The trim's inputs as trim() names them.
host::TrimInputNames trim_names() {
    host::TrimInputNames names;
    names.calibration = "calibration";
    names.reference_counts = "reference_counts";
    names.golden_counts = "golden_counts";
    names.reference = "references entry";
    names.references = "references";
    names.lux = "lux";
    names.sensor = "sensor";
    names.window = "window";
    names.unit_seed = "unit_seed";
    names.out = "out";
    return names;
}

}  // namespace

TrimOutcome trim_files(const std::string& golden, const std::string& reference_counts,
                       const std::vector<std::string>& sources, std::optional<double> lux,
                       const SensorChoice& golden_unit, const GoldenReadings& golden_readings,
                       const std::string& out) {
    const host::TrimInputNames names = trim_names();
    // Without golden arrays the host's own file routine does the whole job, golden readings path
    // included. That routine takes the golden readings only as a path, so arrays need the longer
    // route below, which loads the calibration and the reference readings here and calls
    // trim_readings.
    if (!golden_readings.arrays) {
        return outcome_of(host::trim_files(golden, reference_counts, sources, lux,
                                           model_of(golden_unit), out, golden_readings.path,
                                           names));
    }
    // Comes before any loading or trimming, so an output path that clashes with the reference
    // readings stops the call before work is done.
    host::refuse_output_over_input(names.out, out, {{names.reference_counts, reference_counts}});
    const host::LoadedCalibration loaded = host::LoadedCalibration::load(golden);
    return outcome_of(
        host::trim_readings(golden, loaded, host::read_unit_readings(loaded, reference_counts),
                            reference_counts, sources, lux, golden_of(loaded, golden_readings),
                            golden_name(golden_readings), model_of(golden_unit), out, names));
}

TrimOutcome trim_arrays(const std::string& golden, const UnitReadingArrays& readings,
                        const std::vector<std::string>& sources, std::optional<double> lux,
                        const SensorChoice& golden_unit, const GoldenReadings& golden_readings,
                        const std::string& out) {
    const host::TrimInputNames names = trim_names();
    // The reference readings are in memory here, so the golden readings are the only readings that
    // may come from a file, and their path is the one compared with out.
    host::refuse_output_over_input(names.out, out, {{names.golden_counts, golden_readings.path}});
    const host::LoadedCalibration loaded = host::LoadedCalibration::load(golden);
    return outcome_of(
        host::trim_readings(golden, loaded, readings_of(readings, "reference_counts"),
                            "reference_counts", sources, lux, golden_of(loaded, golden_readings),
                            golden_name(golden_readings), model_of(golden_unit), out, names));
}

std::string format_shortest(double value) {
    // append_shortest adds to the string it is given, so each call starts with a new one.
    std::string text;
    host::append_shortest(text, value);
    return text;
}

std::string format_float9(float value) {
    return host::format_float9(value);
}

std::string csv_field(const std::string& text) {
    return host::csv_field(text);
}

// ---- evaluation --------------------------------------------------------------------------

EvaluationOutcome evaluate(const std::string& calibration, const std::string& samples,
                           std::optional<int> atime, std::optional<int> astep) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    EvaluationOutcome outcome;
    // Loaded before the samples because its channel order is needed to read the count columns of
    // the samples file.
    const host::LoadedCalibration sensor = host::LoadedCalibration::load(calibration);
    const host::EvaluationTiming timing =
        host::evaluation_timing(calibration, atime, astep, "atime and astep", "atime/astep");
    if (!timing.warning.empty()) outcome.warnings.push_back(timing.warning);
    outcome.atime = timing.atime;
    outcome.astep = timing.astep;
    const host::SamplesFile file = host::read_samples_file(samples, sensor.channel_order());
    outcome.full_scale_warning = file.warning;
    // The truth values of all samples are checked before the first evaluation, so a bad row late
    // in the file is found before any measuring.
    for (const host::Sample& sample : file.samples) host::check_truth(samples, sample);
    // Samples that are left out are recorded in outcome.skipped, so the list returned can be
    // shorter than file.samples. Rows below are therefore taken from e.sample and not by index
    // into the file.
    const std::vector<host::SampleEvaluation> evaluations = host::evaluate_samples(
        sensor, file.samples, samples, timing.atime, timing.astep, outcome.skipped);
    host::require_evaluated(evaluations, file.samples.size());
    const std::string rescaled =
        host::rescaled_warning(evaluations, timing.atime, timing.astep, "atime and astep");
    if (!rescaled.empty()) outcome.warnings.push_back(rescaled);
    // The outcome holds plain doubles, so a truth or error that is absent is passed on as NaN,
    // never as 0, which would read as a perfect match.
    const auto or_nan = [](const std::optional<double>& value) { return value ? *value : nan; };
    for (const host::SampleEvaluation& e : evaluations) {
        EvaluatedSample s;
        s.line = e.sample.line;
        s.name = e.sample.name;
        s.source = e.sample.source;
        s.family = e.sample.family;
        s.true_type = e.sample.true_type;
        s.gain_code = e.reading.exposure.gain_code;
        s.rescaled = e.rescaled;
        s.true_cct_k = or_nan(e.sample.true_cct_k);
        s.true_lux = or_nan(e.sample.true_lux);
        s.true_duv = or_nan(e.sample.true_duv);
        const host::SampleMeasurement& m = e.measurement;
        s.valid = m.valid;
        // Only the colour temperature is blanked for an invalid measurement; duv, x, y and lux are
        // passed on as measured, so readers should look at valid first.
        s.cct_k = m.valid ? m.cct_k : nan;
        s.duv = m.duv;
        s.x = m.x;
        s.y = m.y;
        s.lux = m.output.lux;
        s.cct_error_percent = or_nan(e.cct_error_percent);
        s.cct_error_kelvin = or_nan(e.cct_error_kelvin);
        s.cct_error_mired = or_nan(e.cct_error_mired);
        s.lux_error_percent = or_nan(e.lux_error_percent);
        // The three spectral figures come from one optional, so they are either all taken from the
        // comparison or all NaN.
        s.shape_error_percent = e.spectral ? e.spectral->shape_error_percent : nan;
        s.delta_uv_prime = e.spectral ? e.spectral->delta_uv_prime : nan;
        s.most_negative_percent = e.spectral ? e.spectral->negative.most_negative_percent : nan;
        s.mask_type = m.mask_type;
        s.mask_name = m.mask_name;
        s.verdict = host::mask_type_verdict_text(host::mask_type_verdict(e, sensor));
        outcome.samples.push_back(std::move(s));
    }
    // Reduces one list of named errors to its figures. The fields are filled by position, so the
    // order must match ErrorFigures.
    const auto figures = [](const std::vector<host::NamedError>& errors) {
        const host::ErrorSummary summary = host::summarise(errors);
        return ErrorFigures{summary.count, summary.median_abs, summary.p95_abs, summary.worst,
                            summary.worst_name};
    };
    // The kelvin and mired lists are gathered here, while the other summaries take theirs from
    // host functions. A sample without such an error is left out instead of entering as NaN, so
    // count in a summary can be smaller than the number of evaluated samples.
    std::vector<host::NamedError> kelvin, mired;
    for (const host::SampleEvaluation& e : evaluations) {
        if (e.cct_error_kelvin) kelvin.push_back({e.sample.name, *e.cct_error_kelvin});
        if (e.cct_error_mired) mired.push_back({e.sample.name, *e.cct_error_mired});
    }
    outcome.summaries = {{"cct_percent", figures(host::cct_errors(evaluations))},
                         {"cct_kelvin", figures(kelvin)},
                         {"cct_mired", figures(mired)},
                         {"lux_percent", figures(host::lux_errors(evaluations))},
                         {"shape", figures(host::shape_errors(evaluations))},
                         {"delta_uv_prime", figures(host::delta_uv_primes(evaluations))},
                         {"most_negative", figures(host::most_negative_values(evaluations))}};
    return outcome;
}

}  // namespace speclight::python
