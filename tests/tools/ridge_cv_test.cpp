// Choosing the ridge penalty by cross-validation on the training lights.
#include <gtest/gtest.h>

#include <cmath>

#include "calibration/reading_measurement.h"
#include "calibration/ridge_cv.h"
#include "common/tool_error.h"

namespace speclight::host {
namespace {

// Training samples whose spectra are exactly a smooth positive matrix times the channel
// values the library derives from their counts: an unpenalised fit reproduces the held-out
// ones, so cross-validation must prefer the smallest penalty.
std::vector<ReferenceSample> linear_training(int count) {
    Calibration neutral;
    neutral.channel_config = default_channel_order();
    neutral.white_balance_data.fill(1.0f);
    neutral.spec_value_scaling.fill(1.0f);
    neutral.calibration_matrix.assign(SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT, 0.0f);
    const LoadedCalibration sensor(neutral);
    std::vector<ReferenceSample> samples;
    uint32_t state = 2024;
    for (int j = 0; j < count; ++j) {
        ReferenceSample sample;
        sample.name = "s" + std::to_string(j);
        CountReading reading;
        reading.exposure = {8, 100, 999};
        for (uint32_t& c : reading.counts) {
            state = state * 1103515245u + 12345u;
            c = (state >> 8) % 30000u + 500u;
        }
        const auto values = channel_values_of(sensor, reading);
        for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
            double s = 0.0;
            for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
                s += 1e-3 * (1.0 + 0.5 * std::sin(0.01 * k * (i + 1) + i)) * values[i];
            }
            sample.spectrum[k] = s;
        }
        sample.reading = reading;
        samples.push_back(sample);
    }
    return samples;
}

TEST(RidgeCv, PrefersTheSmallestPenaltyWhenTheSpectraAreExactlyLinear) {
    const auto training = linear_training(30);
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
    const auto training = linear_training(12);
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
