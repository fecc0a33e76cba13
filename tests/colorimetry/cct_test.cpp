// Robertson CCT and Duv over XYZtoCCT_2, and the two small uv helpers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

#include "speclight.h"

namespace {

// Values the operation must leave alone when it refuses its input.
constexpr uint8_t kValidSentinel = 7;
constexpr double kCctSentinel = -123.0;
constexpr double kDuvSentinel = -456.0;

struct CctResult {
    int32_t rc;
    uint8_t valid = kValidSentinel;
    double cct = kCctSentinel;
    double duv = kDuvSentinel;
};

CctResult cct_of(double X, double Y, double Z) {
    CctResult r;
    r.rc = spec_calc_cct_delta_uv(&r.valid, &r.cct, &r.duv, X, Y, Z);
    return r;
}

// Colours between two lines. Expected values to the digits published for them: the D65
// white point's 6460.10 K is one mired below the 6502.1 K of plain Robertson interpolation.
TEST(CctDeltaUv, ColoursBetweenTwoLines) {
    struct Case {
        const char* name;
        double X, Y, Z;
        double cct, cct_tol;
        double duv, duv_tol;
        uint8_t valid;
    } const kCases[] = {
        {"D65 white point", 0.95047, 1, 1.08883, 6460.10, 0.005, 0.003046, 5e-7, 1},
        {"equal-energy white", 1, 1, 1, 5424.47, 0.005, 0.004533, 5e-7, 1},
        // A pair of lines is found, but far from the locus: not valid.
        {"Y only", 0, 1, 0, 8760.99, 0.005, 0.2178, 5e-5, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const CctResult r = cct_of(c.X, c.Y, c.Z);
        EXPECT_EQ(r.rc, SPEC_OK);
        EXPECT_NEAR(r.cct, c.cct, c.cct_tol);
        EXPECT_NEAR(r.duv, c.duv, c.duv_tol);
        EXPECT_EQ(r.valid, c.valid);
    }
}

// Duv of exactly 0.05 is still valid; one ulp more in Z pushes it over.
TEST(CctDeltaUv, ValidUpToADuvOf005Inclusive) {
    const double X = 1.416;
    const double Z = 1.0495620097566727;  // found by bisection and an ulp scan
    const CctResult at = cct_of(X, 1, Z);
    ASSERT_EQ(at.rc, SPEC_OK);
    ASSERT_EQ(at.duv, 0.05);
    EXPECT_EQ(at.valid, 1);
    EXPECT_NEAR(at.cct, 2347.88, 0.005);
    const CctResult above = cct_of(X, 1, std::nextafter(Z, 2.0));
    ASSERT_GT(above.duv, 0.05);
    EXPECT_EQ(above.valid, 0);
}

// Outside the band of lines the nearer end of the table is reported, never valid. Row 30
// gives 1/m without the one-mired term; row 0 gives 1/(m + 1e-6).
TEST(CctDeltaUv, ColoursOutsideTheLinesTakeTheNearerEnd) {
    const double u_x = 4.0 / (1.0 + SPEC_EPS);  // u of (1, 0, 0); v is 0
    const double r30 = std::sqrt((u_x - XYZtoCCT_2[30][1]) * (u_x - XYZtoCCT_2[30][1]) +
                                 XYZtoCCT_2[30][2] * XYZtoCCT_2[30][2]);
    const CctResult red = cct_of(1, 0, 0);
    EXPECT_EQ(red.rc, SPEC_OK);
    EXPECT_EQ(red.cct, 1 / 0.0006);
    EXPECT_EQ(red.duv, r30);
    EXPECT_NEAR(red.duv, 3.68045, 5e-6);
    EXPECT_EQ(red.valid, 0);

    const CctResult blue = cct_of(0, 0, 1);
    EXPECT_EQ(blue.rc, SPEC_OK);
    EXPECT_EQ(blue.cct, 1 / (2.2250738585072e-308 + 1e-6));
    EXPECT_NEAR(blue.duv, 0.319162, 5e-7);
    EXPECT_EQ(blue.valid, 0);

    // A tie goes to row 30. No finite colour outside the lines is equidistant from the two
    // end points (their bisector runs between the lines everywhere), so the tie is taken
    // at infinity: X = DBL_MAX makes u = +inf, and both distances are +inf.
    const CctResult tie = cct_of(DBL_MAX, 0, 0);
    EXPECT_EQ(tie.rc, SPEC_OK);
    EXPECT_EQ(tie.cct, 1 / 0.0006);
    EXPECT_EQ(tie.duv, INFINITY);
    EXPECT_EQ(tie.valid, 0);
}

// X, Y, Z whose (u, v), computed as the operation does (denominator + 1e-6, v two thirds
// of 9Y/denominator), is exactly the point of line j. The denominator is made exactly 4 so
// that u = X; Y and Z are then nudged by ulps.
bool xyz_at_line_point(int j, double* X, double* Y, double* Z) {
    const double u = XYZtoCCT_2[j][1];
    const double v = XYZtoCCT_2[j][2];
    *X = u;
    *Y = v * 4 / 6;
    for (int i = 0; i < 64 && (9.0 * *Y / 4.0) * (2.0 / 3.0) != v; ++i) {
        *Y = std::nextafter(*Y, (9.0 * *Y / 4.0) * (2.0 / 3.0) < v ? 1.0 : 0.0);
    }
    *Z = (4.0 - SPEC_EPS - *X - 15.0 * *Y) / 3.0;
    for (int i = 0; i < 64 && (*X + 15.0 * *Y + 3.0 * *Z) + SPEC_EPS != 4.0; ++i) {
        *Z = std::nextafter(*Z, (*X + 15.0 * *Y + 3.0 * *Z) + SPEC_EPS < 4.0 ? 10.0 : 0.0);
    }
    const double den = (*X + 15.0 * *Y + 3.0 * *Z) + SPEC_EPS;
    return 4.0 * *X / den == u && (9.0 * *Y / den) * (2.0 / 3.0) == v;
}

// On a line the line value is exactly 0, which counts as non-negative: the colour lies
// between that line and the next, at the line's own temperature. At the last line's
// point no sign change follows, so it counts as outside and takes row 30.
TEST(CctDeltaUv, ColourExactlyOnALine) {
    for (int j : {0, 15, 29}) {
        SCOPED_TRACE(j);
        double X, Y, Z;
        ASSERT_TRUE(xyz_at_line_point(j, &X, &Y, &Z));
        const CctResult r = cct_of(X, Y, Z);
        EXPECT_EQ(r.rc, SPEC_OK);
        EXPECT_EQ(r.cct, 1.0 / (XYZtoCCT_2[j][0] + SPEC_EPS));
        EXPECT_GE(r.duv, 0.0);
        EXPECT_LT(r.duv, 3e-4);
        EXPECT_EQ(r.valid, 1);
    }
    double X, Y, Z;
    ASSERT_TRUE(xyz_at_line_point(30, &X, &Y, &Z));
    const CctResult end = cct_of(X, Y, Z);
    EXPECT_EQ(end.rc, SPEC_OK);
    EXPECT_EQ(end.cct, 1.0 / XYZtoCCT_2[30][0]);
    EXPECT_EQ(end.duv, 0.0);
    EXPECT_EQ(end.valid, 0);
}

// A colour on the locus chord where r² - D² comes out a few ulps below zero for one line;
// its Duv is (nearly) zero, not NaN.
TEST(CctDeltaUv, ColourOnTheLocusHasNoNanDuv) {
    const CctResult r = cct_of(76.43659667505236, 78.79505656764537, 83.09995136234232);
    EXPECT_EQ(r.rc, SPEC_OK);
    EXPECT_FALSE(std::isnan(r.duv));
    EXPECT_GE(r.duv, 0.0);
    EXPECT_LT(r.duv, 1e-4);
    EXPECT_NEAR(r.cct, 6035.6, 0.05);
    EXPECT_EQ(r.valid, 1);
}

TEST(CctDeltaUv, RefusesNullOutputsAndZeroDenominators) {
    uint8_t valid = kValidSentinel;
    double cct = kCctSentinel;
    double duv = kDuvSentinel;
    EXPECT_EQ(spec_calc_cct_delta_uv(nullptr, &cct, &duv, 1, 1, 1), SPEC_ERR_PARAM);
    EXPECT_EQ(spec_calc_cct_delta_uv(&valid, nullptr, &duv, 1, 1, 1), SPEC_ERR_PARAM);
    EXPECT_EQ(spec_calc_cct_delta_uv(&valid, &cct, nullptr, 1, 1, 1), SPEC_ERR_PARAM);
    EXPECT_EQ(valid, kValidSentinel);
    EXPECT_EQ(cct, kCctSentinel);
    EXPECT_EQ(duv, kDuvSentinel);

    struct Case {
        const char* name;
        double X, Y, Z;
    } const kCases[] = {
        {"black", 0, 0, 0},
        {"X + 15Y = 0 although X + Y + Z is not", -15, 1, 0},
        {"X + 3Z = 0", -3, 0, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const CctResult r = cct_of(c.X, c.Y, c.Z);
        EXPECT_EQ(r.rc, SPEC_ERR_PARAM);
        EXPECT_EQ(r.valid, kValidSentinel);
        EXPECT_EQ(r.cct, kCctSentinel);
        EXPECT_EQ(r.duv, kDuvSentinel);
    }
}

// Any finite colour, physical or not: SPEC_OK with a usable result unless the denominator
// is zero; Duv is never negative or NaN; valid only within 0.05 of the locus.
TEST(CctDeltaUv, EveryFiniteColourGetsAUsableResult) {
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> component(-1.0, 2.0);
    for (int n = 0; n < 20000; ++n) {
        const double X = component(rng);
        const double Y = component(rng);
        const double Z = component(rng);
        const CctResult r = cct_of(X, Y, Z);
        ASSERT_EQ(r.rc, SPEC_OK) << X << " " << Y << " " << Z;
        ASSERT_TRUE(std::isfinite(r.cct) && r.cct > 0) << X << " " << Y << " " << Z;
        ASSERT_TRUE(std::isfinite(r.duv) && r.duv >= 0) << X << " " << Y << " " << Z;
        ASSERT_TRUE(r.valid == 0 || (r.valid == 1 && r.duv <= 0.05));
    }
}

TEST(UvHelpers, DistanceAndInterpolation) {
    EXPECT_EQ(spec_calc_delta_uv(0, 0, 3, 4), 5.0);
    // Arguments are (u1, v1, u2, v2): from (1, 2) to (4, 6).
    EXPECT_EQ(spec_calc_delta_uv(1, 2, 4, 6), 5.0);
    EXPECT_EQ(spec_linear_interpolation(2, 4, 0.5), 3.0);
    EXPECT_EQ(spec_linear_interpolation(10, 0, 0.25), 7.5);
    // The fraction is not clamped to 0..1.
    EXPECT_EQ(spec_linear_interpolation(2, 4, 1.5), 5.0);
    EXPECT_EQ(spec_linear_interpolation(2, 4, -1), 0.0);
}

}  // namespace
