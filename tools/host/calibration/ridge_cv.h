// Choosing the fit's ridge penalty by k-fold cross-validation on the training lights, rather
// than by hand: every candidate is fitted on all folds but one and scored on the lights of
// the fold left out, in turn.
//
// The score is the root mean square, over every training light when it was held out, of
// the shape error of its reconstruction (calibration/spectral_error.h): the matrix is a fit
// of spectra, and the shape error is the spectral fidelity that the penalty trades against
// the variance of the matrix. The chromaticity distance and the illuminance error of the
// held-out lights are reported beside it. Sample j is in fold j mod k, so that a training
// list ordered by family spreads every family over the folds.
#ifndef SPECLIGHT_HOST_RIDGE_CV_H
#define SPECLIGHT_HOST_RIDGE_CV_H

#include <vector>

#include "calibration/fit.h"

namespace speclight::host {

struct RidgeScore {
    double ridge = 0.0;
    double shape_rms_percent = 0.0;      // the score
    double delta_uv_prime_median = 0.0;  // of the held-out reconstructions
    double lux_error_median_percent = 0.0;
};

struct RidgeChoice {
    double ridge = 0.0;              // the candidate of the lowest score (the larger on a tie)
    std::vector<RidgeScore> scores;  // one per candidate, in the order given
};

// Throws ToolError for fewer than 2 folds, more folds than training lights, no
// candidates or a negative one; fit_calibration's own refusals pass through (a fold's
// complement must still have enough lights to fit the channels). `settings.ridge` is
// ignored.
RidgeChoice choose_ridge_by_cv(const std::vector<ReferenceSample>& training,
                               const std::vector<ReferenceSample>& masks,
                               const FitSettings& settings, const std::vector<double>& candidates,
                               int folds);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_RIDGE_CV_H
