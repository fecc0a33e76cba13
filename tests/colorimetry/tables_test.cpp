// The exported colour tables against the published data they are generated from, and
// against Planck's law.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "colorimetry/reference_data.h"
#include "colorimetry/tables/cmf_1931_2deg_with_unit.h"
#include "speclight.h"

namespace {

using speclight::test::CmfRow;
using speclight::test::LocusPoint;
using speclight::test::parse_double;
using speclight::test::planck_locus;
using speclight::test::read_cmf;
using speclight::test::read_data_csv;

constexpr int kLines = 31;

TEST(SpectrumToXYZTable, HoldsTheCieValuesAt380To780Nm) {
    const std::vector<CmfRow> cmf = read_cmf("cie1931_2deg_1nm.csv");
    ASSERT_EQ(cmf.size(), static_cast<size_t>(SPEC_VISIBLE_LEN));
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
        SCOPED_TRACE(cmf[k].nm);
        ASSERT_EQ(cmf[k].nm, 380 + k);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(SpectrumToXYZ_380_780[k][c], cmf[k].bar[c]);
    }
}

// The measurement's private copy with a unit fourth column: the CIE rows themselves, and 1.
TEST(SpectrumToXYZTable, TheCopyWithAUnitColumnHoldsTheSameRows) {
    const std::vector<CmfRow> cmf = read_cmf("cie1931_2deg_1nm.csv");
    ASSERT_EQ(cmf.size(), static_cast<size_t>(SPEC_VISIBLE_LEN));
    const auto& table = speclight::colorimetry::kTristimulusWithUnit;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&table[0][0]) % 32, 0u) << "rows are loaded whole";
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
        SCOPED_TRACE(cmf[k].nm);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(table[k][c], cmf[k].bar[c]);
        EXPECT_EQ(table[k][3], 1.0);
    }
}

TEST(SpectrumToXYZTable, TellingRowsAndColumnSums) {
    struct Row {
        int nm;
        double x, y, z;
    };
    const Row kRows[] = {
        {380, 0.001368, 0.000039, 0.006450001},
        {381, 0.00150205, 0.0000428264, 0.007083216},
        {504, 0.002236293, 0.3892875, 0.2234533},
        {555, 0.5120501, 1, 0.005749999},
        {600, 1.0622, 0.631, 0.0008},
        {649, 0.2980011, 0.1127691, 0.00000133333},
        {650, 0.2835, 0.107, 0},
        {700, 0.01135916, 0.004102, 0},
        {780, 0.0000415099, 0.00001499, 0},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.nm);
        const double* row = SpectrumToXYZ_380_780[r.nm - 380];
        EXPECT_EQ(row[0], r.x);
        EXPECT_EQ(row[1], r.y);
        EXPECT_EQ(row[2], r.z);
    }

    double sum[3] = {0, 0, 0};
    for (const auto& row : SpectrumToXYZ_380_780) {
        for (int c = 0; c < 3; ++c) sum[c] += row[c];
    }
    // The published sums have 13 and 14 significant digits; the rounding of 401 additions
    // is below 1e-12.
    EXPECT_NEAR(sum[0], 106.8550853057, 6e-11);
    EXPECT_NEAR(sum[1], 106.8564262816, 6e-11);
    EXPECT_NEAR(sum[2], 106.84608243146, 6e-12);

    for (int k = 650 - 380; k < SPEC_VISIBLE_LEN; ++k) {
        EXPECT_EQ(SpectrumToXYZ_380_780[k][2], 0.0) << 380 + k << " nm";
    }
}

// The stored 1/T of each line: the double nearest mired x 1e-6, and for row 0 (infinite
// temperature) the positive subnormal nearest 2.2250738585072e-308.
TEST(IsotemperatureTables, ReciprocalTemperatures) {
    const auto lines = read_data_csv("robertson1968_isotemperature.csv");
    ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
    EXPECT_EQ(XYZtoCCT_2[0][0], 2.2250738585072e-308);
    EXPECT_GT(XYZtoCCT_2[0][0], 0.0);
    EXPECT_LT(XYZtoCCT_2[0][0], DBL_MIN);
    for (int j = 1; j < kLines; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(XYZtoCCT_2[j][0], parse_double(lines[j][0] + "e-6"));
    }
    EXPECT_EQ(XYZtoCCT_2[1][0], 0.00001);
    EXPECT_EQ(XYZtoCCT_2[19][0], 0.000325);
    EXPECT_EQ(XYZtoCCT_2[30][0], 0.0006);
    for (int j = 0; j < kLines; ++j) EXPECT_EQ(XYZtoCCT_10[j][0], XYZtoCCT_2[j][0]) << j;
}

TEST(IsotemperatureTables, TwoDegreeTableHoldsRobertsonsLines) {
    const auto lines = read_data_csv("robertson1968_isotemperature.csv");
    for (int j = 0; j < kLines; ++j) {
        SCOPED_TRACE(j);
        for (int c = 1; c < 4; ++c) EXPECT_EQ(XYZtoCCT_2[j][c], parse_double(lines[j][c]));
    }
    struct Row {
        int index;
        double u, v, t;
    };
    const Row kRows[] = {
        {0, 0.18006, 0.26352, -0.24341},  {1, 0.18066, 0.26589, -0.25479},
        {10, 0.19032, 0.29326, -0.47888}, {11, 0.19462, 0.30141, -0.58204},
        {19, 0.24792, 0.34655, -2.4681},  {20, 0.25591, 0.34951, -2.9641},
        {29, 0.32931, 0.36038, -40.77},   {30, 0.33724, 0.36051, -116.45},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(XYZtoCCT_2[r.index][1], r.u);
        EXPECT_EQ(XYZtoCCT_2[r.index][2], r.v);
        EXPECT_EQ(XYZtoCCT_2[r.index][3], r.t);
    }
}

TEST(IsotemperatureTables, TenDegreeReleasedRows) {
    struct Row {
        int index;
        double u, v, t;
    };
    const Row kRows[] = {
        {0, 0.177104561566754, 0.265862516235978, -0.317345998765887},
        {1, 0.177825373489502, 0.268095551192826, -0.328979385878087},
        {10, 0.189114395967115, 0.29417010967737, -0.564163342371795},
        {20, 0.258897548935352, 0.34947231547093, -3.01278077590647},
        {30, 0.338563628918723, 0.360718928381554, -72.5627485609634},
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(XYZtoCCT_10[r.index][1], r.u);
        EXPECT_EQ(XYZtoCCT_10[r.index][2], r.v);
        EXPECT_EQ(XYZtoCCT_10[r.index][3], r.t);
    }
}

// Robertson's points and slopes are the Planckian locus of the CIE 1931 observer (full
// published range 360..830 nm). Computed that way they agree to Robertson's fifth decimal
// (largest deviation 4.9e-6 in u and v, 4.2e-5 relative in t); a misprinted digit, such
// as the 0.24702 that circulates for 325 mired, is off by 9e-4.
TEST(IsotemperatureTables, TwoDegreeLinesLieOnThePlanckianLocus) {
    const std::vector<CmfRow> cmf = read_cmf("cie1931_2deg_1nm_cie_full_precision.csv");
    ASSERT_EQ(cmf.size(), 471u);
    for (int j = 0; j < kLines; ++j) {
        SCOPED_TRACE(j);
        const LocusPoint p = planck_locus(cmf, j == 0 ? 0.0 : XYZtoCCT_2[j][0]);
        EXPECT_NEAR(XYZtoCCT_2[j][1], p.u, 5e-6);
        EXPECT_NEAR(XYZtoCCT_2[j][2], p.v, 5e-6);
        EXPECT_NEAR(XYZtoCCT_2[j][3], p.slope, 5e-5 * std::fabs(p.slope));
    }
}

// The 10° lines: the computed rows are the Planckian locus of the CIE 1964 observer over
// 360..830 nm rounded to 15 digits; the released rows agree with it within 5e-5 in u, v.
TEST(IsotemperatureTables, TenDegreeLinesLieOnThePlanckianLocus) {
    const std::vector<CmfRow> cmf = read_cmf("cie1964_10deg_1nm.csv");
    ASSERT_EQ(cmf.size(), 471u);
    for (int j = 0; j < kLines; ++j) {
        SCOPED_TRACE(j);
        const LocusPoint p = planck_locus(cmf, j == 0 ? 0.0 : XYZtoCCT_10[j][0]);
        const bool released = j == 0 || j == 1 || j == 10 || j == 20 || j == 30;
        if (released) {
            EXPECT_NEAR(XYZtoCCT_10[j][1], p.u, 5e-5);
            EXPECT_NEAR(XYZtoCCT_10[j][2], p.v, 5e-5);
        } else {
            EXPECT_NEAR(XYZtoCCT_10[j][1], p.u, 1e-14);
            EXPECT_NEAR(XYZtoCCT_10[j][2], p.v, 1e-14);
            EXPECT_NEAR(XYZtoCCT_10[j][3], p.slope, 1e-13 * std::fabs(p.slope));
        }
    }
}

}  // namespace
