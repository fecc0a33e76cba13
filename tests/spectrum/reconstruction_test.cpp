// The spectrum as the calibration matrix applied to the corrected channel values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "speclight.h"

namespace {

using Channels = std::array<double, SPEC_CHANNEL_COUNT>;
// Ten entries for each spectrum point, stored row by row, so the entry for point k and position i
// is at 10 * k + i.
constexpr int kMatrixLen = SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT;
constexpr double kUntouched = -12345.0;

class Reconstruction : public ::testing::Test {
  protected:
    // Runs before each test, so a test may alter the matrix or the white balance without affecting
    // the next. The seed is fixed to make runs repeatable, but the standard leaves the
    // distribution's algorithm open, so expectations are computed from matrix_ and not written as
    // literals.
    void SetUp() override {
        // Entries of mixed sign and magnitude, so a changed order of products or of the
        // sum shows in the last bits.
        std::mt19937_64 rng(20240611);
        std::uniform_real_distribution<double> entry(-3.0, 3.0);
        for (double& m : matrix_) m = entry(rng);
        white_balance_ = {0.93, 1.07, 1.0 / 3.0, 2.5, 0.71, 1.19, 0.88, 1.31, 0.45, 0.6};
    }

    // The parentheses matter: with braces the two arguments would become a list of two elements
    // instead of a length and a fill value.
    std::vector<double> spectrum_ = std::vector<double>(SPEC_SPECTRUM_LEN, kUntouched);
    std::vector<double> matrix_ = std::vector<double>(kMatrixLen);
    Channels white_balance_{};
};

// With one channel at 1 and the others at 0, nine terms vanish and the remaining product is exact,
// so equality holds to the last bit. A matrix read by columns instead of rows would fail here.
TEST_F(Reconstruction, UnitChannelSelectsOneMatrixColumnTimesItsWhiteBalance) {
    for (int position = 0; position < SPEC_CHANNEL_COUNT; ++position) {
        SCOPED_TRACE(position);
        Channels channels{};
        channels[position] = 1.0;
        ASSERT_EQ(spec_calculate_spectrum(matrix_.data(), white_balance_.data(), channels.data(),
                                          spectrum_.data()),
                  SPEC_OK);
        for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
            // ASSERT stops at the first wrong point, where EXPECT could report hundreds of
            // failures for a single cause.
            ASSERT_EQ(spectrum_[k], matrix_[10 * k + position] * white_balance_[position])
                << "wavelength " << 380 + k << " nm";
        }
    }
}

TEST_F(Reconstruction, EachTermIsMatrixTimesValueThenWhiteBalanceSummedFromPositionZero) {
    const Channels channels = {0.37, -1.25, 2.0 / 7.0, 5.5, 0.001, -0.3, 1.0 / 9.0, 3.3, 0.7, 12.0};
    ASSERT_EQ(spec_calculate_spectrum(matrix_.data(), white_balance_.data(), channels.data(),
                                      spectrum_.data()),
              SPEC_OK);
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        double expected = 0.0;
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            // The grouping is part of what is tested: multiplying the channel value by the white
            // balance first can round differently.
            expected = expected + (matrix_[10 * k + i] * channels[i]) * white_balance_[i];
        }
        ASSERT_EQ(spectrum_[k], expected) << "wavelength " << 380 + k << " nm";
    }
}

TEST_F(Reconstruction, SumRunsInIncreasingPositionOrder) {
    // Row 0 gives the terms 1e16, -1e16, 1, 0...: added from position 0 they sum to 1;
    // added from the other end the 1 is absorbed by -1e16 and the sum is 0.
    std::fill(matrix_.begin(), matrix_.begin() + 10, 0.0);
    matrix_[0] = 1e16;
    matrix_[1] = -1e16;
    matrix_[2] = 1.0;
    const Channels ones = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    white_balance_.fill(1.0);
    ASSERT_EQ(spec_calculate_spectrum(matrix_.data(), white_balance_.data(), ones.data(),
                                      spectrum_.data()),
              SPEC_OK);
    EXPECT_EQ(spectrum_[0], 1.0);
}

TEST_F(Reconstruction, ZeroChannelsGiveZeroSpectrum) {
    const Channels zeros{};
    ASSERT_EQ(spec_calculate_spectrum(matrix_.data(), white_balance_.data(), zeros.data(),
                                      spectrum_.data()),
              SPEC_OK);
    // The buffer starts out filled with kUntouched, so zeros here were really written by the call.
    for (double s : spectrum_) ASSERT_EQ(s, 0.0);
}

TEST_F(Reconstruction, NullPointersLeaveTheSpectrumUntouched) {
    const Channels channels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const double* m = matrix_.data();
    const double* wb = white_balance_.data();
    const double* cv = channels.data();
    // One argument is null per call while the others are valid, so each refusal can be traced to a
    // single pointer.
    EXPECT_EQ(spec_calculate_spectrum(nullptr, wb, cv, spectrum_.data()), SPEC_ERR_PARAM);
    EXPECT_EQ(spec_calculate_spectrum(m, nullptr, cv, spectrum_.data()), SPEC_ERR_PARAM);
    EXPECT_EQ(spec_calculate_spectrum(m, wb, nullptr, spectrum_.data()), SPEC_ERR_PARAM);
    EXPECT_EQ(spec_calculate_spectrum(m, wb, cv, nullptr), SPEC_ERR_PARAM);
    // One pass at the end is enough because a value written by any of the earlier calls would
    // still be there.
    for (double s : spectrum_) ASSERT_EQ(s, kUntouched);
}

}  // namespace
