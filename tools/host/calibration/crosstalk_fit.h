// Fitting the near-infrared crosstalk correction together with the matrix.
//
// The library corrects every visible channel value b_i by
//
//     b_i − k_i g,   g = 0.15 (NIR / Clear) × t (t − a) / t,   t = Clear / s_Clear,
//     a = Σ_visible b_i / s_i
//
// (k = x_talk_nir_clear_to_fx, s = spec_value_scaling): the NIR-to-Clear ratio times the
// part of Clear that the visible channels do not account for. g is not linear in the
// counts, so no matrix can take its place; but for given k and s the matrix is again a
// linear fit. So the coefficients are searched for, with the matrix (and the illuminance
// coefficient) refitted at every step, and scored by cross-validation over the training
// lights:
//
//   - folds: training light j belongs to fold j mod F (F = 5 by default; the lists
//     are ordered by kind and temperature, so every fold holds every kind of light);
//   - for each fold the matrix is fitted to the other folds and the fold's lights are
//     measured through the library's reconstruction and colour values;
//   - every held-out light is measured by the nominal unit (the training counts) and by
//     other units as the production line makes them, each trimmed as `speclight trim`
//     trims (white balance and illuminance coefficient) under the trim reference, the
//     training light whose spectrum is nearest in shape to illuminant A's (a line's
//     reference box; shape_error_percent). The other units are `trimmed_units` whose
//     channel sensitivities are the nominal unit's scaled by 1 + σ z (σ = `unit_spread`,
//     z standard normal from a fixed seed), and the drawn units of `unit_training` (the
//     same lights read by units of the sensor model, `make-training --unit-seed`), whose
//     pass bands and leak bands differ too. Without the correction a trim undoes a
//     sensitivity exactly; the correction's estimate g is not linear in the counts, so
//     large coefficients that cancel the nominal unit's crosstalk amplify every other
//     unit's differences, which a white balance cannot undo. Scoring the trimmed units
//     keeps the search to corrections that survive the line;
//   - score =
//     mean |CCT error| + mean |illuminance error|, in per cent of the truth over all
//     measurements of the held-out lights (a light without a valid CCT counts as 50 %).
//
// The search is Nelder–Mead (reflection 1, expansion 2, contraction ½, shrink ½) from
// k = 0 and the given s, over the eight visible k and s_Clear, with initial steps of a
// tenth of each channel's typical value over the typical g for k and 0.1 for s_Clear; it
// stops after a fixed number of scorings or when the simplex's scores agree to 1e-9. It
// is deterministic: the same training set gives the same bits on every host.
//
// Then every coefficient in turn (k_1..k_8, s_Clear) is set back to its starting value
// when that costs less than a relative 1 % of the score, and the whole correction is
// kept only when it beats the uncorrected score by at least that much and neither the
// median CCT error nor the median illuminance error of the held-out lights gets worse by
// more than that (a correction that buys the outliers with the typical light is refused).
#ifndef SPECLIGHT_HOST_CALIBRATION_CROSSTALK_FIT_H
#define SPECLIGHT_HOST_CALIBRATION_CROSSTALK_FIT_H

#include <array>
#include <string>
#include <vector>

#include "calibration/fit.h"

namespace speclight::host {

// The training set of another unit, read from `path`.
struct UnitTraining {
    std::string path;
    std::vector<ReferenceSample> samples;
};

struct CrosstalkSearch {
    int folds = 5;
    int max_scorings = 800;
    double min_improvement = 0.01;  // relative
    int trimmed_units = 4;          // units besides the nominal one; 0: the nominal unit alone
    double unit_spread = 0.05;      // σ of a channel's relative sensitivity
    // Training sets of drawn units: the training set's lights, in its order.
    std::vector<UnitTraining> unit_training;
};

// The held-out errors of one setting of the coefficients.
struct HeldOutErrors {
    double score = 0.0;
    double cct_median_abs = 0.0;  // per cent
    double cct_p95_abs = 0.0;
    double lux_median_abs = 0.0;
    double lux_p95_abs = 0.0;
    std::size_t count = 0;  // measurements: held-out lights × units
};

struct CrosstalkFit {
    // By channel position: what the calibration should carry.
    std::array<double, SPEC_CHANNEL_COUNT> x_talk_nir_clear_to_fx{};
    std::array<double, SPEC_CHANNEL_COUNT> spec_value_scaling{};
    bool kept = false;      // any coefficient differs from the starting values
    HeldOutErrors without;  // the starting coefficients (the settings' own)
    HeldOutErrors fitted;   // the search's result before pruning
    std::array<double, SPEC_CHANNEL_COUNT> fitted_x_talk{};  // that result's coefficients
    std::array<double, SPEC_CHANNEL_COUNT> fitted_scaling{};
    HeldOutErrors with;  // what is kept
    int scorings = 0;
    std::size_t lights = 0;       // held-out lights
    int trimmed_units = 0;        // units of scaled sensitivities
    std::size_t drawn_units = 0;  // units of unit_training
    std::string trim_reference;   // the training light the units were trimmed under
};

// Cross-validated held-out errors of `settings` on `training`, over the nominal unit and
// the search's trimmed units.
HeldOutErrors held_out_errors(const std::vector<ReferenceSample>& training,
                              const FitSettings& settings, const CrosstalkSearch& search = {});

// Throws ToolError when the training set cannot be folded (fewer than folds × 10 lights
// would leave a fold's fit without enough samples) or cannot be fitted, and for a unit's
// training set that does not hold the same lights in the same order.
CrosstalkFit fit_crosstalk(const std::vector<ReferenceSample>& training,
                           const FitSettings& settings, const CrosstalkSearch& search = {});

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_CALIBRATION_CROSSTALK_FIT_H
