// Choosing the ridge penalty by cross-validation on the training lights.
#include <gtest/gtest.h>

#include <cmath>

#include "calibration/reading_measurement.h"
#include "calibration/ridge_cv.h"
#include "common/tool_error.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

// Spectra exactly a smooth positive matrix times the channel values: an unpenalised fit
// reproduces the held-out ones, so cross-validation must prefer the smallest penalty.
using test::exact_training;

TEST(RidgeCv, PrefersTheSmallestPenaltyWhenTheSpectraAreExactlyLinear) {
    const auto training = exact_training(30);
    const std::vector<ReferenceSample> masks(training.begin(), training.begin() + 1);
    FitSettings settings;
    settings.shot_noise_weight = 0.0;
    const RidgeChoice choice = choose_ridge_by_cv(training, masks, settings, {1.0, 0.0, 1e-2}, 3);
    ASSERT_EQ(choice.scores.size(), 3u);
    EXPECT_EQ(choice.scores[0].ridge, 1.0);  // in the order given
    EXPECT_EQ(choice.ridge, 0.0);
    EXPECT_LT(choice.scores[1].shape_rms_percent, 0.01);
    EXPECT_GT(choice.scores[0].shape_rms_percent, choice.scores[2].shape_rms_percent);
}

TEST(RidgeCv, RefusesFoldsAndCandidatesItCannotUse) {
    const auto training = exact_training(12);
    const std::vector<ReferenceSample> masks(training.begin(), training.begin() + 1);
    const FitSettings settings;
    EXPECT_THROW(choose_ridge_by_cv(training, masks, settings, {1e-4}, 1), ToolError);
    EXPECT_THROW(choose_ridge_by_cv(training, masks, settings, {1e-4}, 13), ToolError);
    EXPECT_THROW(choose_ridge_by_cv(training, masks, settings, {}, 3), ToolError);
    EXPECT_THROW(choose_ridge_by_cv(training, masks, settings, {-1.0}, 3), ToolError);
    // 12 lights in 3 folds leave 8 to fit ten channels on: the fit's own refusal.
    EXPECT_THROW(choose_ridge_by_cv(training, masks, settings, {1e-4}, 3), ToolError);
}

}  // namespace
}  // namespace speclight::host
