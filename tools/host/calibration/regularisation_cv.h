// Choosing the fit's regularisation (the ridge penalty and the smoothness along the
// wavelength) by k-fold cross-validation on the training lights, rather than by hand: every
// candidate is fitted on all folds but one and scored on the lights of the fold left out,
// in turn.
//
// The score is the root mean square, over every training light when it was held out
// (weighted by the lights' weights), of the shape error of its reconstruction
// (calibration/spectral_error.h): the matrix is a fit of spectra, and the shape error is the
// spectral fidelity that the penalties trade against the variance of the matrix. The chromaticity
// distance and the illuminance error of the held-out lights are reported beside it. Sample j is in
// fold j mod k, so that a training list ordered by family spreads every family over the folds. The
// lowest score wins; on a tie, the more regular candidate (the larger ridge, then the larger
// smoothness).
#ifndef SPECLIGHT_HOST_REGULARISATION_CV_H
#define SPECLIGHT_HOST_REGULARISATION_CV_H

#include <vector>

#include "calibration/fit.h"

namespace speclight::host {

struct Regularisation {
    double ridge = 0.0;       // FitSettings::ridge
    double smoothness = 0.0;  // FitSettings::smoothness
};

// Every ridge with every smoothness, ridges outermost.
std::vector<Regularisation> regularisation_grid(const std::vector<double>& ridges,
                                                const std::vector<double>& smoothness);
// What `speclight fit --regularisation cv` tries unless told otherwise.
const std::vector<double>& default_cv_ridges();      // 1e-6 .. 1e-3
const std::vector<double>& default_cv_smoothness();  // 0, 1, 10, 100

struct RegularisationScore {
    Regularisation candidate;
    double shape_rms_percent = 0.0;      // the score
    double delta_uv_prime_median = 0.0;  // of the held-out reconstructions
    double lux_error_median_percent = 0.0;
};

struct RegularisationChoice {
    Regularisation chosen;
    std::vector<RegularisationScore> scores;  // one per candidate, in the order given
    int folds = 0;
    std::size_t fits = 0;
};

// The folds of `fit --regularisation cv` when none are asked for.
constexpr int kDefaultCvFolds = 5;

// Throws ToolError for fewer than 2 folds, more folds than training lights, no
// candidates or a negative one; fit_reconstruction's own refusals pass through (a fold's
// complement must still have enough lights to fit the channels). The settings' own ridge
// and smoothness are ignored; everything else of them is what every fold is fitted with.
RegularisationChoice choose_regularisation_by_cv(const std::vector<ReferenceSample>& training,
                                                 const FitSettings& settings,
                                                 const std::vector<Regularisation>& candidates,
                                                 int folds = kDefaultCvFolds);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_REGULARISATION_CV_H
