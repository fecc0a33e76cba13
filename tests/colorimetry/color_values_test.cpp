// Tristimulus values, illuminance and chromaticity of a spectrum, against a reference
// computed here from the published colour-matching functions in the documented order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "colorimetry/reference_data.h"
#include "speclight.h"

namespace {

using speclight::test::CmfRow;
using speclight::test::read_cmf;
using speclight::test::read_illuminant_380_780;

struct Reference {
    double X, Y, Z, lux, x, y, u, v;
};

// Plain running sums over 380..780 nm; lux = c0 + c1 L + c2² L + c3³ L from left to right
// with L = 683 Y, clamped at 0; x, y over X + Y + Z + 1e-6; u', v' over X + 15Y + 3Z + 1e-6.
Reference reference_values(const std::vector<double>& spectrum, const double c[4]) {
    static const std::vector<CmfRow> cmf = read_cmf("cie1931_2deg_1nm.csv");
    Reference r{};
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
        r.X += cmf[k].bar[0] * spectrum[k];
        r.Y += cmf[k].bar[1] * spectrum[k];
        r.Z += cmf[k].bar[2] * spectrum[k];
    }
    const double L = 683 * r.Y;
    r.lux = std::max(0.0, c[0] + c[1] * L + (c[2] * c[2]) * L + ((c[3] * c[3]) * c[3]) * L);
    const double s = r.X + r.Y + r.Z + 1e-6;
    r.x = r.X / s;
    r.y = r.Y / s;
    const double d = r.X + 15 * r.Y + 3 * r.Z + 1e-6;
    r.u = 4 * r.X / d;
    r.v = 9 * r.Y / d;
    return r;
}

// A record the caller filled with values the operation must overwrite or keep.
spec_color_space_values_t sentinel_record() {
    spec_color_space_values_t rec;
    rec.X = rec.Y = rec.Z = rec.lux = -1.0;
    rec.x = -2.0;
    rec.y = -3.0;
    rec.u = -4.0;
    rec.v = -5.0;
    rec.duv = -6.0;
    rec.valid = 7;
    rec.cct = -8.0;
    return rec;
}

void expect_fields_equal(const spec_color_space_values_t& a, const spec_color_space_values_t& b) {
    EXPECT_EQ(a.X, b.X);
    EXPECT_EQ(a.Y, b.Y);
    EXPECT_EQ(a.Z, b.Z);
    EXPECT_EQ(a.lux, b.lux);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.u, b.u);
    EXPECT_EQ(a.v, b.v);
    EXPECT_EQ(a.duv, b.duv);
    EXPECT_EQ(a.valid, b.valid);
    EXPECT_EQ(a.cct, b.cct);
}

const std::vector<double> kOnes(SPEC_SPECTRUM_LEN, 1.0);

TEST(ColorSpaceValues, SpectrumOfOnes) {
    const double coeffs[4] = {0, 1, 0, 0};
    spec_color_space_values_t rec = sentinel_record();
    ASSERT_EQ(spec_calculate_color_space_values(kOnes.data(), coeffs, &rec), SPEC_OK);

    const Reference ref = reference_values(kOnes, coeffs);
    EXPECT_EQ(rec.X, ref.X);
    EXPECT_EQ(rec.Y, ref.Y);
    EXPECT_EQ(rec.Z, ref.Z);
    EXPECT_EQ(rec.lux, ref.lux);
    EXPECT_EQ(rec.x, ref.x);
    EXPECT_EQ(rec.y, ref.y);
    EXPECT_EQ(rec.u, ref.u);
    EXPECT_EQ(rec.v, ref.v);

    // The published figures for this case.
    EXPECT_NEAR(rec.X, 106.8551, 5e-5);
    EXPECT_NEAR(rec.Y, 106.8564, 5e-5);
    EXPECT_NEAR(rec.Z, 106.8461, 5e-5);
    EXPECT_NEAR(rec.lux, 72982.94, 0.005);
    EXPECT_NEAR(rec.x, 0.333341, 5e-7);
    EXPECT_NEAR(rec.y, 0.333345, 5e-7);
    EXPECT_NEAR(rec.u, 0.210527, 5e-7);
    EXPECT_NEAR(rec.v, 0.473692, 5e-7);
    EXPECT_NEAR(rec.cct, 5424.11, 0.005);
    EXPECT_NEAR(rec.duv, 0.004530, 5e-7);
    EXPECT_EQ(rec.valid, 1);

    // valid, cct and duv are the CCT operation's own result for these X, Y, Z.
    uint8_t valid = 0;
    double cct = 0;
    double duv = 0;
    ASSERT_EQ(spec_calc_cct_delta_uv(&valid, &cct, &duv, ref.X, ref.Y, ref.Z), SPEC_OK);
    EXPECT_EQ(rec.valid, valid);
    EXPECT_EQ(rec.cct, cct);
    EXPECT_EQ(rec.duv, duv);
}

// The powers fall on the coefficients: (0, 0, 2, 0) is 4 L and (0, 0, 0, 2) is 8 L, not a
// polynomial in L; mixed coefficients follow the documented order to the last bit.
TEST(ColorSpaceValues, IlluminanceCorrection) {
    const std::vector<double> d65 = read_illuminant_380_780("D65");
    struct Case {
        const char* name;
        const std::vector<double>* spectrum;
        double c[4];
        double lux;  // published figure, 0 when none
    } const kCases[] = {
        {"ones, c1 = 1", &kOnes, {0, 1, 0, 0}, 72982.94},
        {"ones, c2 = 2", &kOnes, {0, 0, 2, 0}, 291931.76},
        {"ones, c3 = 2", &kOnes, {0, 0, 0, 2}, 583863.51},
        {"D65, all four", &d65, {12.5, 0.3, -0.7, 0.9}, 0},
        {"D65, negative sum clamps to 0", &d65, {-1e9, 0.3, -0.7, 0.9}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        spec_color_space_values_t rec = sentinel_record();
        ASSERT_EQ(spec_calculate_color_space_values(c.spectrum->data(), c.c, &rec), SPEC_OK);
        const Reference ref = reference_values(*c.spectrum, c.c);
        EXPECT_EQ(rec.lux, ref.lux);
        if (c.lux != 0) {
            EXPECT_NEAR(rec.lux, c.lux, 0.005);
        }
    }

    // The clamp changes nothing but lux.
    const double plain[4] = {0, 0.3, -0.7, 0.9};
    const double negative[4] = {-1e9, 0.3, -0.7, 0.9};
    spec_color_space_values_t a = sentinel_record();
    spec_color_space_values_t b = sentinel_record();
    ASSERT_EQ(spec_calculate_color_space_values(d65.data(), plain, &a), SPEC_OK);
    ASSERT_EQ(spec_calculate_color_space_values(d65.data(), negative, &b), SPEC_OK);
    EXPECT_EQ(b.lux, 0.0);
    b.lux = a.lux;
    expect_fields_equal(a, b);
}

// Every sum in its documented order: arbitrary spectra (negative entries included, as a
// reconstruction can give) and coefficients agree with the reference to the last bit.
TEST(ColorSpaceValues, ArbitrarySpectraMatchTheReferenceBitForBit) {
    std::mt19937_64 rng(7341);
    std::uniform_real_distribution<double> entry(-0.2, 1.0);
    std::uniform_real_distribution<double> coefficient(-1.5, 1.5);
    std::vector<double> spectrum(SPEC_SPECTRUM_LEN);
    for (int n = 0; n < 200; ++n) {
        SCOPED_TRACE(n);
        for (double& e : spectrum) e = entry(rng);
        const double coeffs[4] = {coefficient(rng) * 100, coefficient(rng), coefficient(rng),
                                  coefficient(rng)};
        spec_color_space_values_t rec = sentinel_record();
        ASSERT_EQ(spec_calculate_color_space_values(spectrum.data(), coeffs, &rec), SPEC_OK);
        const Reference ref = reference_values(spectrum, coeffs);
        ASSERT_EQ(rec.X, ref.X);
        ASSERT_EQ(rec.Y, ref.Y);
        ASSERT_EQ(rec.Z, ref.Z);
        ASSERT_EQ(rec.lux, ref.lux);
        ASSERT_EQ(rec.x, ref.x);
        ASSERT_EQ(rec.y, ref.y);
        ASSERT_EQ(rec.u, ref.u);
        ASSERT_EQ(rec.v, ref.v);
    }
}

TEST(ColorSpaceValues, OnlyThe401VisibleEntriesAreRead) {
    std::vector<double> spectrum = read_illuminant_380_780("A");
    const double coeffs[4] = {0, 1, 0, 0};
    spec_color_space_values_t plain = sentinel_record();
    ASSERT_EQ(spectrum.size(), static_cast<size_t>(SPEC_SPECTRUM_LEN));
    ASSERT_EQ(spec_calculate_color_space_values(spectrum.data(), coeffs, &plain), SPEC_OK);
    for (int k = SPEC_VISIBLE_LEN; k < SPEC_SPECTRUM_LEN; ++k) {
        spectrum[k] = std::numeric_limits<double>::quiet_NaN();
    }
    spec_color_space_values_t poisoned = sentinel_record();
    ASSERT_EQ(spec_calculate_color_space_values(spectrum.data(), coeffs, &poisoned), SPEC_OK);
    expect_fields_equal(plain, poisoned);
}

// Black: X, Y, Z and lux are written (lux = c0 when positive), everything else is left as
// the caller had it.
TEST(ColorSpaceValues, BlackSpectrum) {
    const std::vector<double> black(SPEC_SPECTRUM_LEN, 0.0);
    struct Case {
        const char* name;
        double c0;
        double lux;
    } const kCases[] = {{"positive c0", 5.0, 5.0}, {"negative c0", -3.0, 0.0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const double coeffs[4] = {c.c0, 1, 1, 1};
        spec_color_space_values_t rec = sentinel_record();
        EXPECT_EQ(spec_calculate_color_space_values(black.data(), coeffs, &rec), SPEC_ERR_PARAM);
        spec_color_space_values_t expected = sentinel_record();
        expected.X = expected.Y = expected.Z = 0.0;
        expected.lux = c.lux;
        expect_fields_equal(rec, expected);
    }
}

// A spectrum with negative entries whose X + 15Y + 3Z is exactly 0 while X + Y + Z is not:
// x and y are written, u, v and the CCT fields are left alone. Two entries at or above
// 650 nm (where z̄ = 0): for each nudge of the first, the second is solved for and tried a
// few ulps either side until X == -15Y exactly.
TEST(ColorSpaceValues, ZeroUvDenominatorStopsAfterXy) {
    std::vector<double> spectrum(SPEC_SPECTRUM_LEN, 0.0);
    const int a = 700 - 380;
    const int b = 650 - 380;
    const double* ta = SpectrumToXYZ_380_780[a];
    const double* tb = SpectrumToXYZ_380_780[b];
    const double coeffs[4] = {0, 1, 0, 0};
    Reference ref{};
    bool found = false;
    spectrum[a] = 1.0;
    for (int i = 0; i < 1000 && !found; ++i) {
        spectrum[a] = std::nextafter(spectrum[a], 2.0);
        double sb = -spectrum[a] * (ta[0] + 15 * ta[1]) / (tb[0] + 15 * tb[1]);
        for (int k = 0; k < 3; ++k) sb = std::nextafter(sb, -10.0);
        for (int k = 0; k < 7 && !found; ++k, sb = std::nextafter(sb, 10.0)) {
            spectrum[b] = sb;
            ref = reference_values(spectrum, coeffs);
            found = ref.X + 15.0 * ref.Y + 3.0 * ref.Z == 0.0;
        }
    }
    ASSERT_TRUE(found);
    ASSERT_NE(ref.X + ref.Y + ref.Z, 0.0);

    spec_color_space_values_t rec = sentinel_record();
    EXPECT_EQ(spec_calculate_color_space_values(spectrum.data(), coeffs, &rec), SPEC_ERR_PARAM);
    spec_color_space_values_t expected = sentinel_record();
    expected.X = ref.X;
    expected.Y = ref.Y;
    expected.Z = ref.Z;
    expected.lux = ref.lux;
    expected.x = ref.x;
    expected.y = ref.y;
    expect_fields_equal(rec, expected);
}

TEST(ColorSpaceValues, RefusesNullPointersWritingNothing) {
    const double coeffs[4] = {0, 1, 0, 0};
    spec_color_space_values_t rec = sentinel_record();
    EXPECT_EQ(spec_calculate_color_space_values(nullptr, coeffs, &rec), SPEC_ERR_PARAM);
    // A null coefficient pointer is refused too, before anything is written.
    EXPECT_EQ(spec_calculate_color_space_values(kOnes.data(), nullptr, &rec), SPEC_ERR_PARAM);
    expect_fields_equal(rec, sentinel_record());
    EXPECT_EQ(spec_calculate_color_space_values(kOnes.data(), coeffs, nullptr), SPEC_ERR_PARAM);
}

TEST(CalcUv, ChromaticityAndRefusals) {
    double u = -1.0;
    double v = -1.0;
    ASSERT_EQ(spec_calc_uv(&u, &v, 1, 1, 1), SPEC_OK);
    EXPECT_EQ(u, 4.0 / (19.0 + 1e-6));
    EXPECT_EQ(v, 9.0 / (19.0 + 1e-6));  // CIE 1976 v', not the 1960 v

    struct Case {
        const char* name;
        double X, Y, Z;
    } const kZero[] = {{"black", 0, 0, 0}, {"X + 15Y = 0", -15, 1, 0}};
    for (const Case& c : kZero) {
        SCOPED_TRACE(c.name);
        u = v = -1.0;
        EXPECT_EQ(spec_calc_uv(&u, &v, c.X, c.Y, c.Z), SPEC_ERR_PARAM);
        EXPECT_EQ(u, -1.0);
        EXPECT_EQ(v, -1.0);
    }
    u = v = -1.0;
    EXPECT_EQ(spec_calc_uv(nullptr, &v, 1, 1, 1), SPEC_ERR_PARAM);
    EXPECT_EQ(spec_calc_uv(&u, nullptr, 1, 1, 1), SPEC_ERR_PARAM);
    EXPECT_EQ(u, -1.0);
    EXPECT_EQ(v, -1.0);
}

}  // namespace
