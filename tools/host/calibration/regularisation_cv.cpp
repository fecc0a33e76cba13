/*
 * Refits the calibration for every candidate and fold, and ranks the candidates by how well the
 * held-out lights are reconstructed. All arguments are checked before the first fit. Each fit is
 * then loaded as a sensor calibration, through which the held-out readings pass. Their errors are
 * pooled over the folds into one score per candidate, and the winner is picked once all scores are
 * in. The grid and the default lists only supply candidates.
 */
#include "calibration/regularisation_cv.h"

#include <cmath>

#include "calibration/error_stats.h"
#include "calibration/reading_measurement.h"
#include "calibration/spectral_error.h"
#include "common/tool_error.h"

namespace speclight::host {
namespace {

// True when `a` is the more regular of two candidates that score alike.
bool more_regular(const Regularisation& a, const Regularisation& b) {
    // The ridge decides first, so {1e-4, 0} beats {3e-5, 100}. Two equal candidates give false
    // both ways.
    return a.ridge > b.ridge || (a.ridge == b.ridge && a.smoothness > b.smoothness);
}

}  // namespace

std::vector<Regularisation> regularisation_grid(const std::vector<double>& ridges,
                                                const std::vector<double>& smoothness) {
    std::vector<Regularisation> grid;
    // The scores later come in this order. The default lists give 6 × 4 = 24 candidates, hence 120
    // fits with 5 folds. An empty list gives an empty grid, which the chooser refuses.
    for (const double ridge : ridges) {
        for (const double s : smoothness) grid.push_back({ridge, s});
    }
    return grid;
}

const std::vector<double>& default_cv_ridges() {
    static const std::vector<double> ridges = {1e-6, 1e-5, 3e-5, 1e-4, 3e-4, 1e-3};
    return ridges;
}

const std::vector<double>& default_cv_smoothness() {
    static const std::vector<double> smoothness = {0.0, 1.0, 10.0, 100.0};
    return smoothness;
}

RegularisationChoice choose_regularisation_by_cv(const std::vector<ReferenceSample>& training,
                                                 const FitSettings& settings,
                                                 const std::vector<Regularisation>& candidates,
                                                 int folds) {
    for (const ReferenceSample& sample : training) require_counts(sample);
    if (folds < 2) throw ToolError("cross-validation needs at least 2 folds");
    // The cast is sound only after the check above, as a negative count would turn into a huge
    // one. With no more folds than lights, every fold holds out at least one light.
    if (static_cast<std::size_t>(folds) > training.size()) {
        throw ToolError("cross-validation with " + std::to_string(folds) +
                        " folds needs at least " + std::to_string(folds) +
                        " training lights, not " + std::to_string(training.size()));
    }
    if (candidates.empty()) throw ToolError("cross-validation needs candidates to choose from");
    for (const Regularisation& candidate : candidates) {
        // Written as !(x >= 0.0) so that NaN is refused too; infinity needs the separate test.
        if (!(candidate.ridge >= 0.0) || !std::isfinite(candidate.ridge) ||
            !(candidate.smoothness >= 0.0) || !std::isfinite(candidate.smoothness)) {
            throw ToolError("a ridge or smoothness candidate must be a finite number >= 0");
        }
    }
    RegularisationChoice choice;
    choice.folds = folds;
    double total_weight = 0.0;
    // Each light is held out exactly once per candidate, so this one sum is the divisor for every
    // candidate's score.
    for (const ReferenceSample& sample : training) total_weight += sample.weight;
    for (const Regularisation& candidate : candidates) {
        FitSettings fold_settings = settings;
        fold_settings.ridge = candidate.ridge;
        fold_settings.smoothness = candidate.smoothness;
        double sum_squares = 0.0;
        std::vector<NamedError> duvp;
        std::vector<NamedError> lux;
        for (int fold = 0; fold < folds; ++fold) {
            std::vector<const ReferenceSample*> fit_on;
            std::vector<const ReferenceSample*> held_out;
            for (std::size_t j = 0; j < training.size(); ++j) {
                // With 7 lights and 3 folds, fold 0 holds out lights 0, 3 and 6 and fits on 1, 2,
                // 4 and 5. The lists point into `training`, which must outlive them.
                const bool out = static_cast<int>(j % static_cast<std::size_t>(folds)) == fold;
                (out ? held_out : fit_on).push_back(&training[j]);
            }
            const FitResult fitted = fit_reconstruction(fit_on, fold_settings);
            ++choice.fits;
            const LoadedCalibration sensor(fitted.calibration);
            for (const ReferenceSample* sample : held_out) {
                const Spectrum reconstruction = reconstruction_of(sensor, *sample->reading);
                const SpectralError error = spectral_error(sample->spectrum, reconstruction);
                // Squares are pooled over all folds rather than averaged per fold, so folds of
                // unequal size do not skew the score. Errors of 2 % and 4 % with weights 1 and 3
                // give sqrt((4 + 48) / 4), about 3.6 %.
                sum_squares +=
                    sample->weight * (error.shape_error_percent * error.shape_error_percent);
                duvp.push_back({sample->name, error.delta_uv_prime});
                spec_color_space_values_t colour{};
                spec_calculate_color_space_values(reconstruction.data(),
                                                  sensor.param().lux_corr_coeff, &colour);
                const double truth = illuminance_lux(sample->spectrum);
                lux.push_back({sample->name, 100.0 * (colour.lux - truth) / truth});
            }
        }
        RegularisationScore score;
        score.candidate = candidate;
        score.shape_rms_percent = std::sqrt(sum_squares / total_weight);
        score.delta_uv_prime_median = summarise(duvp).median_abs;
        score.lux_error_median_percent = summarise(lux).median_abs;
        choice.scores.push_back(score);
    }
    // The list is not empty, as the candidates were checked, and it no longer grows, so the
    // pointer stays valid.
    const RegularisationScore* best = &choice.scores.front();
    for (const RegularisationScore& score : choice.scores) {
        // Only an exactly equal score counts as a tie. Among duplicates of the best candidate, the
        // first is kept.
        if (score.shape_rms_percent < best->shape_rms_percent ||
            (score.shape_rms_percent == best->shape_rms_percent &&
             more_regular(score.candidate, best->candidate))) {
            best = &score;
        }
    }
    choice.chosen = best->candidate;
    return choice;
}

}  // namespace speclight::host
