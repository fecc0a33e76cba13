/*
 * Measures samples of known light through a loaded calibration and turns the differences into
 * errors, family summaries and table texts. The integration time is settled by evaluation_timing,
 * read_samples_for reads the samples and checks their truth values, and evaluate_samples then
 * scales the counts, runs the library and fills an optional for each error it can form. The
 * extraction functions drop the empty optionals, so a summary's count is the number of samples
 * with that error, not the number evaluated. The truth check has to come before the evaluation,
 * which divides by those values unchecked.
 */
#include "calibration/evaluation.h"

#include "calibration/calibration_writer.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/text_util.h"
#include "common/tool_error.h"
#include "model/light_sources.h"
#include "model/reference_colorimetry.h"

namespace speclight::host {

CountReading at_calibration_timing(const CountReading& reading, int atime, int astep) {
    if (reading.exposure.atime == atime && reading.exposure.astep == astep) return reading;
    // Counts grow in proportion to the integration steps, so twice the steps turn a count of 1000
    // into 2000. The gain code stays as taken, because the measurement receives it separately.
    const double ratio =
        static_cast<double>(integration_steps(atime, astep)) /
        static_cast<double>(integration_steps(reading.exposure.atime, reading.exposure.astep));
    CountReading scaled = reading;
    scaled.exposure.atime = atime;
    scaled.exposure.astep = astep;
    for (uint32_t& count : scaled.counts) {
        // The limit is the largest uint32_t: converting a larger double would be undefined
        // behaviour, so a count that overflows saturates instead.
        count = static_cast<uint32_t>(std::min(4294967295.0, std::round(count * ratio)));
    }
    return scaled;
}

// Each setting is resolved on its own: a given value wins, then the file's record, then the
// struct's default. With a record of 50, 999 and only `atime` = 100 given, the result is 100, 999
// and a warning.
EvaluationTiming evaluation_timing(const std::string& calibration, std::optional<int> atime,
                                   std::optional<int> astep, const std::string& both_name,
                                   const std::string& given_name) {
    std::optional<RecordedTiming> recorded;
    try {
        recorded = recorded_timing(read_file(calibration));
    } catch (const ToolError& error) {
        // With both given the record is not needed: an illegible one is left alone.
        if (!(atime && astep)) {
            throw ToolError("'" + calibration + "': " + error.what() + "; give " + both_name);
        }
    }
    EvaluationTiming timing;
    if (recorded) {
        timing.atime = recorded->atime;
        timing.astep = recorded->astep;
    }
    if (atime) timing.atime = *atime;
    if (astep) timing.astep = *astep;
    // Without a record, or with an illegible one that was not needed, there is nothing to depart
    // from and the warning stays empty.
    if (recorded && (recorded->atime != timing.atime || recorded->astep != timing.astep)) {
        timing.warning = calibration + " says its counts were taken with ATIME " +
                         std::to_string(recorded->atime) + ", ASTEP " +
                         std::to_string(recorded->astep) + "; the samples are rescaled to ATIME " +
                         std::to_string(timing.atime) + ", ASTEP " + std::to_string(timing.astep) +
                         " as " + given_name + " give";
    }
    return timing;
}

void require_evaluated(const std::vector<SampleEvaluation>& evaluations, std::size_t sample_count) {
    if (!evaluations.empty()) return;
    throw ToolError(sample_count == 1 ? std::string("the one sample could not be evaluated")
                                      : "none of the " + std::to_string(sample_count) +
                                            " samples could be evaluated");
}

std::string rescaled_warning(const std::vector<SampleEvaluation>& evaluations, int atime, int astep,
                             const std::string& settings_name) {
    // Skipped samples are not among the evaluations, so both numbers in the message leave them
    // out.
    const auto rescaled = std::count_if(evaluations.begin(), evaluations.end(),
                                        [](const SampleEvaluation& e) { return e.rescaled; });
    if (rescaled == 0) return "";
    return std::to_string(rescaled) + " of " + std::to_string(evaluations.size()) +
           " samples were taken at another integration time and rescaled to ATIME " +
           std::to_string(atime) + ", ASTEP " + std::to_string(astep) + " (the calibration's; " +
           settings_name + " set it)";
}

void check_truth(const std::string& path, const Sample& sample) {
    const auto check = [&](const std::optional<double>& value, const char* field) {
        // A missing value passes, since it only means that no such error is formed; NaN fails here
        // like zero, a negative value or infinity.
        if (value && !(std::isfinite(*value) && *value > 0.0)) {
            throw ToolError(path + ":" + std::to_string(sample.line) + ": " + field + ": " +
                            format_double(*value, 6) + " is not a positive, finite number");
        }
    };
    check(sample.true_lux, "true_lux");
    check(sample.true_cct_k, "true_cct_K");
}

std::vector<Sample> read_samples_for(const LoadedCalibration& sensor, const std::string& path) {
    std::vector<Sample> samples = read_samples_file(path, sensor.channel_order()).samples;
    // The divisions in evaluate_samples rely on this check. The first bad value ends the reading.
    for (const Sample& sample : samples) check_truth(path, sample);
    return samples;
}

// A sample that cannot be measured is noted in `skipped` and the loop goes on, while a source that
// cannot be read ends the whole evaluation by exception. The result keeps the order of `samples`
// but can be shorter, so an index into one does not serve for the other.
std::vector<SampleEvaluation> evaluate_samples(const LoadedCalibration& sensor,
                                               const std::vector<Sample>& samples,
                                               const std::string& source, int atime, int astep,
                                               std::vector<std::string>& skipped) {
    std::vector<SampleEvaluation> evaluations;
    evaluations.reserve(samples.size());
    // Many samples see the same light: each source is rebuilt (or read) once.
    std::map<std::string, Spectrum> true_spectra;
    const std::string base_dir = directory_of(source);
    for (const Sample& sample : samples) {
        SampleEvaluation e;
        e.sample = sample;
        const CountReading taken = count_reading_of(sample, source, sensor.param().a_gain,
                                                    "evaluate rescales counts to the "
                                                    "calibration's timing");
        // The scaled copy carries the new timing, so `taken` is kept to tell below whether the
        // duration really changed.
        e.reading = at_calibration_timing(taken, atime, astep);
        // ATIME 1, ASTEP 50499 integrate as long as 100, 999: the counts stay as they are.
        e.rescaled = integration_steps(taken.exposure.atime, taken.exposure.astep) !=
                     integration_steps(atime, astep);
        const LibraryOutcome outcome =
            sensor.measure(sensor.positions_of(e.reading.counts),
                           static_cast<uint8_t>(e.reading.exposure.gain_code), e.measurement);
        const char* not_a_number = outcome.ok() ? e.measurement.non_finite_field() : nullptr;
        if (!outcome.ok() || not_a_number != nullptr) {
            skipped.push_back(
                source + ":" + std::to_string(sample.line) + ": sample '" + sample.name + "': " +
                (!outcome.ok()
                     ? "the library cannot measure this sample: " + outcome.reason()
                     : std::string("the library's ") + not_a_number + " is not a number"));
            // Leaving here also passes over the source lookup, so a bad source that only skipped
            // samples name raises no error.
            continue;
        }
        const SampleMeasurement& m = e.measurement;
        // For a true 4000 K measured as 4100 K the errors are +100 K, +2.5 % and about −6.1 mired
        // (243.9 − 250). Mired falls as the temperature rises, so that error has the opposite
        // sign.
        if (m.valid && sample.true_cct_k) {
            const double truth = *sample.true_cct_k;
            e.cct_error_kelvin = m.cct_k - truth;
            e.cct_error_mired = mired(m.cct_k) - mired(truth);
            e.cct_error_percent = 100.0 * (m.cct_k - truth) / truth;
        }
        // Unlike the CCT error, this one does not ask for m.valid: a light without a valid CCT
        // still gets an illuminance error.
        if (sample.true_lux) {
            e.lux_error_percent = 100.0 * (m.output.lux - *sample.true_lux) / *sample.true_lux;
        }
        if (!sample.source.empty()) {
            // The key is the source text as written. The base folder is the same throughout the
            // call, so one text stands for one spectrum.
            auto truth = true_spectra.find(sample.source);
            if (truth == true_spectra.end()) {
                try {
                    truth =
                        true_spectra.emplace(sample.source, light_spectrum(sample.source, base_dir))
                            .first;
                } catch (const ToolError& error) {
                    throw ToolError(source + ":" + std::to_string(sample.line) +
                                    ": source: " + error.what());
                }
            }
            try {
                // The reconstruction uses the rescaled reading, the same counts that gave m.x and
                // m.y, so shape and chromaticity errors describe one measurement.
                e.spectral = measured_spectral_error(
                    truth->second, reconstruction_of(sensor, e.reading), m.x, m.y);
            } catch (const ToolError&) {
                // A reconstruction without a positive value has no shape to compare.
            }
        }
        evaluations.push_back(std::move(e));
    }
    return evaluations;
}

std::string lux_text(double lux) {
    const std::string text = format_double(lux, 4);
    // Only an exponent form of at least 1 lux is rewritten. A tiny value keeps its exponent,
    // because in whole lux it would print as 0.
    return text.find('e') != std::string::npos && std::fabs(lux) >= 1.0 ? format_fixed(lux, 0)
                                                                        : text;
}

// `figure` selects the member to print, so one function serves the median, the 95th percentile and
// the worst error.
std::string figure_text(const ErrorSummary& summary, double ErrorSummary::*figure, int decimals) {
    return summary.count == 0 ? std::string("-") : format_fixed(summary.*figure, decimals);
}

std::vector<NamedError> cct_errors(const std::vector<SampleEvaluation>& evaluations) {
    std::vector<NamedError> errors;
    for (const SampleEvaluation& e : evaluations) {
        if (e.cct_error_percent) errors.push_back({e.sample.name, *e.cct_error_percent});
    }
    return errors;
}

std::vector<NamedError> lux_errors(const std::vector<SampleEvaluation>& evaluations) {
    std::vector<NamedError> errors;
    for (const SampleEvaluation& e : evaluations) {
        if (e.lux_error_percent) errors.push_back({e.sample.name, *e.lux_error_percent});
    }
    return errors;
}

namespace {

// `value` maps a SpectralError to the one figure wanted. Samples without a spectral error are left
// out, where a 0 would pull the median down.
template <typename Value>
std::vector<NamedError> spectral_values(const std::vector<SampleEvaluation>& evaluations,
                                        Value value) {
    std::vector<NamedError> values;
    for (const SampleEvaluation& e : evaluations) {
        if (e.spectral) values.push_back({e.sample.name, value(*e.spectral)});
    }
    return values;
}

}  // namespace

std::vector<NamedError> shape_errors(const std::vector<SampleEvaluation>& evaluations) {
    return spectral_values(evaluations,
                           [](const SpectralError& s) { return s.shape_error_percent; });
}

std::vector<NamedError> delta_uv_primes(const std::vector<SampleEvaluation>& evaluations) {
    return spectral_values(evaluations, [](const SpectralError& s) { return s.delta_uv_prime; });
}

std::vector<NamedError> most_negative_values(const std::vector<SampleEvaluation>& evaluations) {
    return spectral_values(evaluations,
                           [](const SpectralError& s) { return s.negative.most_negative_percent; });
}

std::string family_of(const Sample& sample) {
    if (!sample.family.empty()) return sample.family;
    if (!sample.true_type.empty()) return sample.true_type;
    return "-";
}

bool has_mask_of_type(const LoadedCalibration& sensor, const std::string& type) {
    const spec_param_from_xml_t& param = sensor.param();
    for (uint32_t m = 0; m < param.mask_count; ++m) {
        if (type == param.masks[m].type) return true;
    }
    return false;
}

// The order of the tests matters: a type that no mask has is sorted out before the comparison,
// which would otherwise report it as wrong.
MaskTypeVerdict mask_type_verdict(const SampleEvaluation& e, const LoadedCalibration& sensor) {
    const std::string& type = e.sample.true_type;
    if (type.empty()) return MaskTypeVerdict::kUntyped;
    if (!has_mask_of_type(sensor, type)) return MaskTypeVerdict::kNoMask;
    return e.measurement.mask_type == type ? MaskTypeVerdict::kRight : MaskTypeVerdict::kWrong;
}

const char* mask_type_verdict_text(MaskTypeVerdict verdict) {
    // There is no default label, so a compiler that checks enum switches can point out a verdict
    // added later.
    switch (verdict) {
        case MaskTypeVerdict::kNoMask:
            return "no mask";
        case MaskTypeVerdict::kRight:
            return "right";
        case MaskTypeVerdict::kWrong:
            return "WRONG";
        case MaskTypeVerdict::kUntyped:
            break;
    }
    return "";
}

std::vector<FamilySummary> family_summaries(const std::vector<SampleEvaluation>& evaluations,
                                            const LoadedCalibration& sensor) {
    // A vector searched linearly keeps the families in order of first appearance, which a sorted
    // map would lose.
    std::vector<std::string> order;
    for (const SampleEvaluation& e : evaluations) {
        const std::string family = family_of(e.sample);
        if (std::find(order.begin(), order.end(), family) == order.end()) order.push_back(family);
    }
    std::vector<FamilySummary> summaries;
    for (const std::string& family : order) {
        // The members are copied because the extraction functions take a vector of evaluations.
        // Each family walks through the evaluations again, so the work grows with families times
        // samples.
        std::vector<SampleEvaluation> members;
        FamilySummary summary;
        summary.family = family;
        for (const SampleEvaluation& e : evaluations) {
            if (family_of(e.sample) != family) continue;
            members.push_back(e);
            const MaskTypeVerdict verdict = mask_type_verdict(e, sensor);
            // The other two verdicts raise neither counter, so right_type / typed is the hit rate
            // among samples that could have been right. If 4 of 10 samples have a type without a
            // mask, `typed` is at most 6.
            if (verdict == MaskTypeVerdict::kRight || verdict == MaskTypeVerdict::kWrong) {
                ++summary.typed;
                if (verdict == MaskTypeVerdict::kRight) ++summary.right_type;
            }
        }
        summary.count = members.size();
        summary.shape = summarise(shape_errors(members));
        summary.delta_uv_prime = summarise(delta_uv_primes(members));
        summary.cct = summarise(cct_errors(members));
        summary.lux = summarise(lux_errors(members));
        summaries.push_back(std::move(summary));
    }
    return summaries;
}

}  // namespace speclight::host
