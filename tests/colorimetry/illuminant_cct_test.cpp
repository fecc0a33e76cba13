// CCTs of known light: the CIE illuminants against their published CCTs, and Planckian
// radiators against their own temperature.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "colorimetry/reference_data.h"
#include "speclight.h"

namespace {

using speclight::test::parse_double;
using speclight::test::read_data_csv;
using speclight::test::read_illuminant_380_780;

// The library's CCT is 1 / (m + 1e-6) for the interpolated reciprocal temperature m:
// one mired low by design. Comparisons are in mired with that mired added back.
double corrected_mired(double cct_k) {
    return 1e6 / cct_k - 1.0;
}

// Published CCTs are rounded (to 10 K for the fluorescent lamps: up to 0.6 mired at
// 3000 K) and come from the full 360..830 nm functions; Robertson's interpolation over
// 380..780 nm is within 0.2 mired of the locus. Observed: at most 0.35 mired (F2, F3).
TEST(IlluminantCct, CieIlluminantsMatchTheirPublishedCct) {
    const double coeffs[4] = {0, 1, 0, 0};
    const auto rows = read_data_csv("cie_illuminant_cct.csv");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        const std::string& name = row.at(0);
        SCOPED_TRACE(name);
        const double published_k = parse_double(row.at(1));
        const std::vector<double> spectrum = read_illuminant_380_780(name);
        spec_color_space_values_t rec{};
        ASSERT_EQ(spec_calculate_color_space_values(spectrum.data(), coeffs, &rec), SPEC_OK);
        EXPECT_EQ(rec.valid, 1);
        EXPECT_NEAR(corrected_mired(rec.cct), 1e6 / published_k, 1.0);
    }
}

// Relative spectral radiance of a Planckian radiator, lambda in micrometres.
double planck(double nm, double temp_k) {
    const double lam_um = nm * 1e-3;
    return std::pow(lam_um, -5) / std::expm1(1.4388e4 / (lam_um * temp_k));
}

// Between table lines Robertson's interpolation strays from the locus by at most 0.2
// mired, and Duv (the mean distance along the two lines) by about 2e-4 from the chord.
TEST(IlluminantCct, PlanckianRadiatorsGiveTheirTemperature) {
    const double coeffs[4] = {0, 1, 0, 0};
    for (int mired = 20; mired <= 590; mired += 5) {
        SCOPED_TRACE(mired);
        std::vector<double> spectrum(SPEC_SPECTRUM_LEN, 0.0);
        for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) spectrum[k] = planck(380 + k, 1e6 / mired);
        spec_color_space_values_t rec{};
        ASSERT_EQ(spec_calculate_color_space_values(spectrum.data(), coeffs, &rec), SPEC_OK);
        EXPECT_EQ(rec.valid, 1);
        EXPECT_NEAR(corrected_mired(rec.cct), mired, 0.3);
        EXPECT_LT(rec.duv, 3e-4);
    }
}

}  // namespace
