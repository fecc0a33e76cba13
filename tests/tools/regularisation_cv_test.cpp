// Choosing the ridge and smoothness penalties by cross-validation on the training lights.
#include <gtest/gtest.h>

#include <cmath>

#include "calibration/reading_measurement.h"
#include "calibration/regularisation_cv.h"
#include "common/tool_error.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

// Spectra exactly a smooth positive matrix times the channel values: an unpenalised fit
// reproduces the held-out ones, so cross-validation must prefer the smallest penalties.
using test::exact_training;

TEST(RegularisationCv, PrefersNoPenaltyWhenTheSpectraAreExactlyLinear) {
    const auto training = exact_training(30);
    FitSettings settings;
    settings.shot_noise_weight = 0.0;
    const RegularisationChoice choice = choose_regularisation_by_cv(
        training, settings, regularisation_grid({1.0, 0.0, 1e-2}, {0.0, 1e3}), 3);
    ASSERT_EQ(choice.scores.size(), 6u);
    // In the order given, ridges outermost.
    EXPECT_EQ(choice.scores[0].candidate.ridge, 1.0);
    EXPECT_EQ(choice.scores[1].candidate.smoothness, 1e3);
    EXPECT_EQ(choice.fits, 18u);
    EXPECT_EQ(choice.chosen.ridge, 0.0);
    EXPECT_EQ(choice.chosen.smoothness, 0.0);
    EXPECT_LT(choice.scores[2].shape_rms_percent, 0.01);
    EXPECT_GT(choice.scores[0].shape_rms_percent, choice.scores[4].shape_rms_percent);
}

TEST(RegularisationCv, RefusesFoldsAndCandidatesItCannotUse) {
    const auto training = exact_training(12);
    const FitSettings settings;
    const std::vector<Regularisation> one = {{1e-4, 0.0}};
    EXPECT_THROW(choose_regularisation_by_cv(training, settings, one, 1), ToolError);
    EXPECT_THROW(choose_regularisation_by_cv(training, settings, one, 13), ToolError);
    EXPECT_THROW(choose_regularisation_by_cv(training, settings, {}, 3), ToolError);
    EXPECT_THROW(choose_regularisation_by_cv(training, settings, {{-1.0, 0.0}}, 3), ToolError);
    EXPECT_THROW(choose_regularisation_by_cv(training, settings, {{0.0, NAN}}, 3), ToolError);
    // 12 lights in 3 folds leave 8 to fit ten channels on: the fit's own refusal.
    EXPECT_THROW(choose_regularisation_by_cv(training, settings, one, 3), ToolError);
}

}  // namespace
}  // namespace speclight::host
