#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "speclight.h"

namespace {

constexpr double kUntouched = -12345.678;

TEST(SpectrumMean, SingleIndexIsThatEntry) {
    std::vector<double> spectrum(SPEC_SPECTRUM_LEN, 5.0);
    spectrum[17] = 0.1 + 0.2;
    double mean = kUntouched;
    EXPECT_EQ(spec_calc_spectrum_mean(spectrum.data(), 17, 17, &mean), SPEC_OK);
    EXPECT_EQ(mean, spectrum[17]);
}

TEST(SpectrumMean, AddsUpwardFromStartAndDividesByPointCount) {
    // Summed from the low index, 1e16 swallows the first 1 and keeps the second: mean 1/4.
    // Summed from the top (or pairwise) both ones are lost and the mean would be 0.
    const std::vector<double> cancelling = {1e16, 1.0, -1e16, 1.0};
    double mean = kUntouched;
    EXPECT_EQ(spec_calc_spectrum_mean(cancelling.data(), 0, 3, &mean), SPEC_OK);
    EXPECT_EQ(mean, 0.25);

    // A range that starts inside the array counts end - start + 1 points.
    std::vector<double> spectrum(SPEC_SPECTRUM_LEN);
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) spectrum[k] = 1.0 / (k + 3);
    double expected = 0.0;
    for (int k = 10; k <= 370; ++k) expected += spectrum[k];
    expected /= 361.0;
    EXPECT_EQ(spec_calc_spectrum_mean(spectrum.data(), 10, 370, &mean), SPEC_OK);
    EXPECT_EQ(mean, expected);
}

TEST(SpectrumMean, RefusesBadArgumentsWithoutWriting) {
    // Longer than a spectrum, so a missed bound would read defined values, not overrun.
    const std::vector<double> ones(700, 1.0);
    struct Case {
        const char* name;
        const double* spectrum;
        uint16_t start;
        uint16_t end;
        bool null_mean;
        int32_t result;
    } kCases[] = {
        {"last spectrum index 620 accepted", ones.data(), 0, 620, false, SPEC_OK},
        {"range 620..620 accepted", ones.data(), 620, 620, false, SPEC_OK},
        {"end 621 refused", ones.data(), 0, 621, false, SPEC_ERR_PARAM},
        {"end 621 refused even as a single point", ones.data(), 621, 621, false, SPEC_ERR_PARAM},
        {"start above end", ones.data(), 5, 4, false, SPEC_ERR_PARAM},
        {"null spectrum", nullptr, 0, 370, false, SPEC_ERR_PARAM},
        {"null mean", ones.data(), 0, 370, true, SPEC_ERR_PARAM},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        double mean = kUntouched;
        EXPECT_EQ(
            spec_calc_spectrum_mean(c.spectrum, c.start, c.end, c.null_mean ? nullptr : &mean),
            c.result);
        EXPECT_EQ(mean, c.result == SPEC_OK ? 1.0 : kUntouched);
    }
}

TEST(SpectrumMean, NonPositiveMeanIsStoredAndReported) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> spectrum;
        int32_t result;
        double mean;
    } kCases[] = {
        {"zeros", {0.0, 0.0, 0.0}, SPEC_ERR_DATA, 0.0},
        {"sum cancels to zero", {2.0, -1.0, -1.0}, SPEC_ERR_DATA, 0.0},
        {"negative sum", {-1.0, -2.0, -3.0}, SPEC_ERR_DATA, -2.0},
        {"tiny positive mean", {3e-300, 0.0, 0.0}, SPEC_OK, 3e-300 / 3.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        double mean = kUntouched;
        EXPECT_EQ(spec_calc_spectrum_mean(c.spectrum.data(), 0, 2, &mean), c.result);
        EXPECT_EQ(mean, c.mean);
    }

    // NaN does not compare as <= 0: it comes back as a success.
    const std::vector<double> with_nan = {1.0, nan, 1.0};
    double mean = kUntouched;
    EXPECT_EQ(spec_calc_spectrum_mean(with_nan.data(), 0, 2, &mean), SPEC_OK);
    EXPECT_TRUE(std::isnan(mean));
}

}  // namespace
