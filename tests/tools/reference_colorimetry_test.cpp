// The host's one Planck's law, one CIE 1960 (u, v) and one photometric illuminance,
// checked against values worked out here from the SI's defining constants and from exact
// fractions.
#include <gtest/gtest.h>

#include <cmath>

#include "common/tool_error.h"
#include "model/light_sources.h"
#include "model/physical_constants.h"
#include "model/reference_colorimetry.h"

namespace speclight::host {
namespace {

// The SI's exact defining values (since 2019).
constexpr double kPlanck = 6.62607015e-34;            // J·s
constexpr double kLightSpeed = 299792458.0;           // m/s
constexpr double kBoltzmann = 1.380649e-23;           // J/K
constexpr double kWienDisplacement = 2.897771955e-3;  // m·K (CODATA 2018)

TEST(PhysicalConstants, AreTheSiValuesToTenDigits) {
    const struct {
        const char* name;
        double value;
        double from_si;
    } kCases[] = {
        {"c1", kFirstRadiationConstant, 2.0 * M_PI * kPlanck * kLightSpeed * kLightSpeed},
        {"c1L", kFirstRadiationConstantRadiance, 2.0 * kPlanck * kLightSpeed * kLightSpeed},
        {"c2", kSecondRadiationConstant, kPlanck * kLightSpeed / kBoltzmann},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.value / c.from_si, 1.0, 5e-10);
    }
}

// L(λ, T) = 2hc² / λ⁵ / (exp(hc / (λkT)) − 1) straight from h, c and k.
TEST(PlanckRadiance, IsPlancksLawOfTheSiConstants) {
    for (const double temp_k : {1000.0, 2856.0, 6504.0, 25000.0}) {
        for (const double nm : {380.0, 555.0, 1000.0}) {
            SCOPED_TRACE(std::to_string(temp_k) + " K, " + std::to_string(nm) + " nm");
            const double m = nm * 1e-9;
            const double by_hand =
                2.0 * kPlanck * kLightSpeed * kLightSpeed / std::pow(m, 5) /
                (std::exp(kPlanck * kLightSpeed / (m * kBoltzmann * temp_k)) - 1.0);
            // The constants' ten digits (5e-10) reach the result through the exponent
            // multiplied by x = c2 / (λT), up to 38 here.
            const double x = kPlanck * kLightSpeed / (m * kBoltzmann * temp_k);
            EXPECT_NEAR(planck_radiance(m, temp_k) / by_hand, 1.0, 5e-10 * (1.0 + x));
        }
    }
}

// The relative spectrum is the radiance ratio: at 3000 K, 450 nm against 560 nm.
TEST(PlanckSpectrum, IsTheRadianceRatioTo560Nm) {
    const Spectrum s = planck_spectrum(3000.0);
    EXPECT_EQ(s[560 - kFirstNm], 1.0);
    const double c2 = 1.438776877e-2;
    const double ratio = std::pow(560.0 / 450.0, 5) * (std::exp(c2 / (560e-9 * 3000.0)) - 1.0) /
                         (std::exp(c2 / (450e-9 * 3000.0)) - 1.0);
    EXPECT_NEAR(s[450 - kFirstNm] / ratio, 1.0, 1e-14);
}

// Wien's displacement law: the radiance peaks at λ = b / T.
TEST(PlanckRadiance, PeaksWhereWiensDisplacementLawSays) {
    for (const double temp_k : {3000.0, 5772.0}) {
        SCOPED_TRACE(temp_k);
        double a = 0.5 * kWienDisplacement / temp_k;
        double b = 2.0 * kWienDisplacement / temp_k;
        const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
        while (b - a > 1e-12 * b) {
            const double c = b - ratio * (b - a);
            const double d = a + ratio * (b - a);
            if (planck_radiance(c, temp_k) > planck_radiance(d, temp_k)) {
                b = d;
            } else {
                a = c;
            }
        }
        // The maximum is flat: its place is found to about the root of the precision.
        EXPECT_NEAR((a + b) / 2.0 * temp_k / kWienDisplacement, 1.0, 1e-7);
    }
}

// Exact where the arithmetic is: denominators that are whole or of a few binary digits.
TEST(Uv1960, OfKnownChromaticities) {
    const struct {
        const char* name;
        Uv got;
        double u, v;
    } kCases[] = {
        // Equal-energy white: X = Y = Z, so X + 15Y + 3Z = 19X.
        {"E from XYZ", uv_1960({1.0, 1.0, 1.0}), 4.0 / 19.0, 6.0 / 19.0},
        {"E scaled", uv_1960({95.0, 95.0, 95.0}), 4.0 / 19.0, 6.0 / 19.0},
        // X : Y : Z = 1 : 2 : 1 has x = 1/4, y = 1/2; 1 + 30 + 3 = 34, −1/2 + 6 + 3 = 17/2.
        {"1:2:1 from XYZ", uv_1960({1.0, 2.0, 1.0}), 4.0 / 34.0, 12.0 / 34.0},
        {"1:2:1 from xy", uv_1960_of_xy(0.25, 0.5), 2.0 / 17.0, 6.0 / 17.0},
        // Y alone: u = 0, v = 6/15.
        {"Y only", uv_1960({0.0, 1.0, 0.0}), 0.0, 0.4},
        {"Y only from xy", uv_1960_of_xy(0.0, 1.0), 0.0, 0.4},
        // X alone: x = 1, y = 0: u = 4, v = 0 (far outside any light, but the formula holds).
        {"X only", uv_1960({1.0, 0.0, 0.0}), 4.0, 0.0},
        {"X only from xy", uv_1960_of_xy(1.0, 0.0), 4.0, 0.0},
        // u′ = u; v′ = 3/2 v.
        {"from u'v'", uv_1960_of_1976(2.0 / 17.0, 9.0 / 17.0), 2.0 / 17.0, 6.0 / 17.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.u, c.u);
        EXPECT_DOUBLE_EQ(c.got.v, c.v);  // 2/3 is not a binary fraction: to the last ulps
    }
    // The xy and XYZ forms agree with each other on any colour.
    const Tristimulus d65{95.047, 100.0, 108.883};
    const double sum = d65.X + d65.Y + d65.Z;
    const Uv a = uv_1960(d65);
    const Uv b = uv_1960_of_xy(d65.X / sum, d65.Y / sum);
    EXPECT_NEAR(a.u, b.u, 1e-15);
    EXPECT_NEAR(a.v, b.v, 1e-15);
}

// 1 W/m² in the 555 nm bin, where ȳ = 1, is K_m lux exactly; 1 W/m²/nm flat is K_m Σȳ.
TEST(IlluminanceLux, IsMaxEfficacyTimesTheYbarWeightedSum) {
    Spectrum line{};
    line[555 - kFirstNm] = 1.0;
    EXPECT_EQ(illuminance_lux(line), 683.0);
    line[555 - kFirstNm] = 0.0;
    line[800 - kFirstNm] = 1e6;  // beyond 780 nm nothing is seen
    EXPECT_EQ(illuminance_lux(line), 0.0);

    const Spectrum flat = [] {
        Spectrum s{};
        s.fill(2.0);
        return s;
    }();
    double ybar = 0.0;
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) ybar += SpectrumToXYZ_380_780[k][1] * 2.0;
    EXPECT_EQ(illuminance_lux(flat), 683.0 * ybar);

    const Spectrum scaled = scaled_to_lux(planck_spectrum(2856.0), 1000.0, "A");
    EXPECT_NEAR(illuminance_lux(scaled), 1000.0, 1e-10);
    EXPECT_THROW(scaled_to_lux(Spectrum{}, 1000.0, "dark"), ToolError);
}

}  // namespace
}  // namespace speclight::host
