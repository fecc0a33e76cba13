/*
 * Picks the ridge penalty alone for a full calibration fit, by scoring each candidate on training
 * lights that its fits did not see. The masks are handed unchanged to every fold's fit, and only
 * the training lights are split. Each held-out light is measured and reconstructed with the
 * calibration of its fold, and the errors of all folds are pooled into one score per candidate.
 * Every light counts equally in that score, and the smoothness stays as the caller's settings have
 * it.
 */
#include "calibration/ridge_cv.h"

#include <algorithm>
#include <cmath>

#include "calibration/reading_measurement.h"
#include "calibration/spectral_error.h"
#include "common/tool_error.h"

namespace speclight::host {
namespace {

// Takes its argument by value because sorting reorders it. {1, 2, 10} gives 2, and {1, 2, 3, 10}
// gives (2 + 3) / 2 = 2.5. The list must not be empty; the fold checks below ensure that, since
// every training light adds one value.
double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2.0;
}

}  // namespace

RidgeChoice choose_ridge_by_cv(const std::vector<ReferenceSample>& training,
                               const std::vector<ReferenceSample>& masks,
                               const FitSettings& settings, const std::vector<double>& candidates,
                               int folds) {
    if (folds < 2) throw ToolError("cross-validation needs at least 2 folds");
    if (static_cast<std::size_t>(folds) > training.size()) {
        throw ToolError("cross-validation with " + std::to_string(folds) +
                        " folds needs at least " + std::to_string(folds) +
                        " training lights, not " + std::to_string(training.size()));
    }
    if (candidates.empty()) throw ToolError("cross-validation needs ridge candidates");
    RidgeChoice choice;
    for (const double ridge : candidates) {
        // Written as a negation so that NaN is refused too. The check runs as each candidate's
        // turn comes, after the earlier ones have been fitted.
        if (!(ridge >= 0.0) || !std::isfinite(ridge)) {
            throw ToolError("a ridge candidate must be a finite number >= 0");
        }
        FitSettings fold_settings = settings;
        fold_settings.ridge = ridge;
        double sum_squares = 0.0;
        std::vector<double> duvp;
        std::vector<double> lux;
        for (int fold = 0; fold < folds; ++fold) {
            std::vector<ReferenceSample> fit_on;
            std::vector<const ReferenceSample*> held_out;
            for (std::size_t j = 0; j < training.size(); ++j) {
                if (static_cast<int>(j % static_cast<std::size_t>(folds)) == fold) {
                    held_out.push_back(&training[j]);
                } else {
                    // The fit takes a vector of samples rather than pointers, so the lights to fit
                    // on are copied for each fold.
                    fit_on.push_back(training[j]);
                }
            }
            const FitResult fitted = fit_calibration(fit_on, masks, fold_settings);
            LoadedCalibration sensor(fitted.calibration);
            for (const ReferenceSample* sample : held_out) {
                const SampleMeasurement measured = measure_reading(sensor, *sample->reading);
                const Spectrum reconstruction = reconstruction_of(sensor, *sample->reading);
                const SpectralError error = spectral_error(sample->spectrum, reconstruction);
                sum_squares += error.shape_error_percent * error.shape_error_percent;
                duvp.push_back(error.delta_uv_prime);
                const double truth = illuminance_lux(sample->spectrum);
                // The absolute value is stored, so the median below is of the size of the errors,
                // and errors of opposite sign do not cancel.
                lux.push_back(std::fabs(100.0 * (measured.output.lux - truth) / truth));
            }
        }
        RidgeScore score;
        score.ridge = ridge;
        // The divisor is the number of training lights, because the folds together hold out each
        // of them once.
        score.shape_rms_percent = std::sqrt(sum_squares / static_cast<double>(training.size()));
        score.delta_uv_prime_median = median_of(duvp);
        score.lux_error_median_percent = median_of(lux);
        choice.scores.push_back(score);
    }
    const RidgeScore* best = &choice.scores.front();
    for (const RidgeScore& score : choice.scores) {
        // On an exact tie the larger ridge wins, whatever the order of the candidates.
        if (score.shape_rms_percent < best->shape_rms_percent ||
            (score.shape_rms_percent == best->shape_rms_percent && score.ridge > best->ridge)) {
            best = &score;
        }
    }
    choice.ridge = best->ridge;
    return choice;
}

}  // namespace speclight::host
