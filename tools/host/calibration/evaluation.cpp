#include "calibration/evaluation.h"

#include <algorithm>
#include <cmath>

#include "model/reference_colorimetry.h"

namespace speclight::host {

CountReading at_calibration_timing(const CountReading& reading, int atime, int astep) {
    if (reading.exposure.atime == atime && reading.exposure.astep == astep) return reading;
    const double ratio =
        static_cast<double>(integration_steps(atime, astep)) /
        static_cast<double>(integration_steps(reading.exposure.atime, reading.exposure.astep));
    CountReading scaled = reading;
    scaled.exposure.atime = atime;
    scaled.exposure.astep = astep;
    for (uint32_t& count : scaled.counts) {
        count = static_cast<uint32_t>(std::min(4294967295.0, std::round(count * ratio)));
    }
    return scaled;
}

std::vector<Sample> read_samples_for(const LoadedCalibration& sensor, const std::string& path) {
    return read_samples_file(path, sensor.channel_order()).samples;
}

std::vector<SampleEvaluation> evaluate_samples(const LoadedCalibration& sensor,
                                               const std::vector<Sample>& samples,
                                               const std::string& source, int atime, int astep,
                                               std::vector<std::string>& skipped) {
    std::vector<SampleEvaluation> evaluations;
    evaluations.reserve(samples.size());
    for (const Sample& sample : samples) {
        SampleEvaluation e;
        e.sample = sample;
        const CountReading taken = count_reading_of(sample, source, sensor.param().a_gain,
                                                    "evaluate rescales counts to the "
                                                    "calibration's timing");
        e.reading = at_calibration_timing(taken, atime, astep);
        e.rescaled = e.reading.exposure.atime != taken.exposure.atime ||
                     e.reading.exposure.astep != taken.exposure.astep;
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
            continue;
        }
        const SampleMeasurement& m = e.measurement;
        if (m.valid && sample.true_cct_k) {
            const double truth = *sample.true_cct_k;
            e.cct_error_kelvin = m.cct_k - truth;
            e.cct_error_mired = mired(m.cct_k) - mired(truth);
            e.cct_error_percent = 100.0 * (m.cct_k - truth) / truth;
        }
        if (sample.true_lux) {
            e.lux_error_percent = 100.0 * (m.output.lux - *sample.true_lux) / *sample.true_lux;
        }
        evaluations.push_back(std::move(e));
    }
    return evaluations;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double position = std::clamp(p, 0.0, 1.0) * static_cast<double>(values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(std::floor(position));
    const std::size_t above = std::min(below + 1, values.size() - 1);
    const double fraction = position - static_cast<double>(below);
    return values[below] + fraction * (values[above] - values[below]);
}

ErrorSummary summarise(const std::vector<NamedError>& errors) {
    ErrorSummary summary;
    summary.count = errors.size();
    if (errors.empty()) return summary;
    std::vector<double> magnitudes;
    magnitudes.reserve(errors.size());
    const NamedError* worst = &errors.front();
    for (const NamedError& e : errors) {
        magnitudes.push_back(std::fabs(e.error));
        if (std::fabs(e.error) > std::fabs(worst->error)) worst = &e;
    }
    summary.median_abs = percentile(magnitudes, 0.5);
    summary.p95_abs = percentile(magnitudes, 0.95);
    summary.worst = worst->error;
    summary.worst_name = worst->name;
    return summary;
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

}  // namespace speclight::host
