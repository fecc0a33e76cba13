// The spectrum's own error: shape, chromaticity distance and negative part, on cases whose
// values can be worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "calibration/spectral_error.h"
#include "common/tool_error.h"
#include "model/light_sources.h"

namespace speclight::host {
namespace {

constexpr int kVisible = kLastVisibleNm - kFirstNm + 1;  // 401

Spectrum constant(double value) {
    Spectrum s{};
    s.fill(value);
    return s;
}

TEST(ShapeError, IsZeroForTheSameShapeAtAnyPowerOfTwoScale) {
    const Spectrum truth = planck_spectrum(3000.0);
    Spectrum doubled = truth;
    for (double& v : doubled) v *= 2.0;
    EXPECT_EQ(shape_error_percent(truth, truth), 0.0);
    EXPECT_EQ(shape_error_percent(truth, doubled), 0.0);
}

TEST(ShapeError, IsTheRmsInPercentOfThePeakOverTheVisibleRangeOnly) {
    // Truth flat at 1 (mean 1, peak 1). Measured 1.5 on the first 200 values, 0.5 on the
    // next 200, 1 at 780 nm: its mean is exactly 1, the difference ±0.5 at 400 of 401
    // points, so the RMS is sqrt(400 × 0.25 / 401). Beyond 780 nm nothing counts.
    const Spectrum truth = constant(1.0);
    Spectrum measured = constant(1.0);
    for (int k = 0; k < 200; ++k) measured[k] = 1.5;
    for (int k = 200; k < 400; ++k) measured[k] = 0.5;
    for (int k = kVisible; k < SPEC_SPECTRUM_LEN; ++k) measured[k] = -7.0;
    EXPECT_EQ(shape_error_percent(truth, measured), 100.0 * std::sqrt(100.0 / 401.0));
    // The same measured spectrum against a truth of twice the level and a peak of 2 × 1.
    Spectrum peaked = constant(2.0);
    peaked[0] = 4.0;  // mean (4 + 400 × 2) / 401, peak 4 / mean
    const double mean = (4.0 + 400 * 2.0) / kVisible;
    double squares = 0.0;
    for (int k = 0; k < kVisible; ++k) {
        const double d = measured[k] - peaked[k] / mean;
        squares += d * d;
    }
    EXPECT_EQ(shape_error_percent(peaked, measured),
              100.0 * std::sqrt(squares / kVisible) / (4.0 / mean));
}

TEST(ShapeError, RefusesASpectrumWithoutPositiveMean) {
    const Spectrum truth = constant(1.0);
    EXPECT_THROW(shape_error_percent(truth, constant(0.0)), ToolError);
    EXPECT_THROW(shape_error_percent(constant(-1.0), truth), ToolError);
}

TEST(DeltaUvPrime, MeasuresTheCie1976Distance) {
    // Equal-energy white: X + 15Y + 3Z = 19, (u', v') = (4/19, 9/19).
    const UvPrime white = uv_prime(Tristimulus{1.0, 1.0, 1.0});
    EXPECT_EQ(white.u, 4.0 / 19.0);
    EXPECT_EQ(white.v, 9.0 / 19.0);
    EXPECT_EQ(delta_uv_prime(white, uv_prime(Tristimulus{2.0, 2.0, 2.0})), 0.0);
    // (4, 1, 0) has the same denominator 19: u' = 16/19, v' unchanged.
    EXPECT_EQ(delta_uv_prime(white, uv_prime(Tristimulus{4.0, 1.0, 0.0})),
              16.0 / 19.0 - 4.0 / 19.0);
    // From (x, y): the same white at x = y = 1/3.
    const UvPrime from_xy = uv_prime_of_xy(1.0 / 3.0, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(from_xy.u, white.u);
    EXPECT_DOUBLE_EQ(from_xy.v, white.v);
    EXPECT_THROW(uv_prime(Tristimulus{}), ToolError);
    EXPECT_THROW(uv_prime_of_xy(1.5, 0.0), ToolError);  // -2x + 12y + 3 = 0
}

TEST(NegativePart, IsTheTroughAgainstThePeakAndTheShareOfNegativeArea) {
    Spectrum s{};
    s[10] = 2.0;
    s[20] = -0.5;
    s[kVisible] = -100.0;  // 781 nm: outside the visible range, ignored
    const NegativePart part = negative_part(s);
    EXPECT_EQ(part.most_negative_percent, -25.0);
    EXPECT_EQ(part.negative_share_percent, 20.0);  // 0.5 of 2.5

    const NegativePart none = negative_part(planck_spectrum(5000.0));
    EXPECT_EQ(none.most_negative_percent, 0.0);
    EXPECT_EQ(none.negative_share_percent, 0.0);
    EXPECT_THROW(negative_part(constant(-1.0)), ToolError);
}

TEST(SpectralError, CombinesTheThreeForAReconstruction) {
    const Spectrum truth = planck_spectrum(2700.0);
    Spectrum measured = truth;
    measured[0] = -truth[0];  // 380 nm flipped below zero
    const SpectralError error = spectral_error(truth, measured);
    EXPECT_EQ(error.shape_error_percent, shape_error_percent(truth, measured));
    EXPECT_GT(error.delta_uv_prime, 0.0);
    EXPECT_EQ(error.delta_uv_prime,
              delta_uv_prime(uv_prime(tristimulus(truth)), uv_prime(tristimulus(measured))));
    EXPECT_LT(error.negative.most_negative_percent, 0.0);
    EXPECT_EQ(spectral_error(truth, truth).delta_uv_prime, 0.0);
}

}  // namespace
}  // namespace speclight::host
