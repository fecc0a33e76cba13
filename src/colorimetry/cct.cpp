// Correlated colour temperature and Duv by Robertson's method over the 31 isotemperature
// lines of XYZtoCCT_2 (CIE 1931 2° observer).
//
// Robertson, A. R. (1968). Computation of correlated color temperature and distribution
// temperature. JOSA 58(11), 1528–1535.
#include <cmath>

#include "speclight.h"

namespace {

constexpr int kLines = 31;
constexpr int kLastLine = kLines - 1;

enum Column { kReciprocalTemp = 0, kU = 1, kV = 2, kSlope = 3 };

// Which side of isotemperature line `row` the colour (u, v) lies on: the sign is all
// that matters to the walk, the magnitude feeds the interpolation.
double line_value(const double* row, double u, double v) {
    return (v - row[kV]) - row[kSlope] * (u - row[kU]);
}

// sqrt(r² - D²) is the distance along the isotemperature line from its locus point to the
// foot of the perpendicular from the colour. For a colour on the locus r² and D² agree up
// to rounding and the difference can come out a few ulps below zero; the true distance
// there is 0, not NaN.
double along_line(double r, double d) {
    const double radicand = r * r - d * d;
    return std::sqrt(radicand < 0.0 ? 0.0 : radicand);
}

}  // namespace

extern "C" double spec_calc_delta_uv(double u1, double v1, double u2, double v2) {
    return std::sqrt((u1 - u2) * (u1 - u2) + (v1 - v2) * (v1 - v2));
}

extern "C" double spec_linear_interpolation(double a, double b, double f) {
    return ((b - a) * f) + a;
}

extern "C" int32_t spec_calc_cct_delta_uv(uint8_t* valid, double* cct, double* duv, double X,
                                          double Y, double Z) {
    if (valid == nullptr || cct == nullptr || duv == nullptr) return SPEC_ERR_PARAM;
    double denominator = X + 15.0 * Y + 3.0 * Z;
    if (denominator == 0.0) return SPEC_ERR_PARAM;
    denominator = denominator + SPEC_EPS;

    // CIE 1960 UCS: u = u', v = 2/3 v'.
    const double u = 4.0 * X / denominator;
    const double v = (9.0 * Y / denominator) * (2.0 / 3.0);

    const auto& table = XYZtoCCT_2;
    double d_here = line_value(table[0], u, v);
    for (int i = 0; i < kLastLine; ++i) {
        const double d_next = line_value(table[i + 1], u, v);
        const bool crosses = (d_here >= 0.0 && d_next < 0.0) || (d_here < 0.0 && d_next >= 0.0);
        if (crosses) {
            const double* lo = table[i];
            const double* hi = table[i + 1];
            const double dist_lo = d_here / std::sqrt(lo[kSlope] * lo[kSlope] + 1.0);
            const double dist_hi = d_next / std::sqrt(hi[kSlope] * hi[kSlope] + 1.0);
            const double mired =
                lo[kReciprocalTemp] + (hi[kReciprocalTemp] - lo[kReciprocalTemp]) *
                                          (dist_lo / (dist_lo - dist_hi + SPEC_EPS));
            // SPEC_EPS is one mired here: every CCT comes out one mired low. Stored
            // calibrations and the service's thresholds are tuned to these values.
            const double temperature = 1.0 / (mired + SPEC_EPS);
            const double r_lo = spec_calc_delta_uv(u, v, lo[kU], lo[kV]);
            const double r_hi = spec_calc_delta_uv(u, v, hi[kU], hi[kV]);
            const double distance = (along_line(r_lo, dist_lo) + along_line(r_hi, dist_hi)) * 0.5;
            *cct = temperature;
            *duv = distance;
            *valid = distance <= 0.05 ? 1 : 0;
            return SPEC_OK;
        }
        d_here = d_next;
    }

    // Outside the band of lines: report the nearer end of the table, never valid.
    const double r_first = spec_calc_delta_uv(u, v, table[0][kU], table[0][kV]);
    const double r_last = spec_calc_delta_uv(u, v, table[kLastLine][kU], table[kLastLine][kV]);
    *valid = 0;
    if (r_first < r_last) {
        *cct = 1.0 / (table[0][kReciprocalTemp] + SPEC_EPS);
        *duv = r_first;
    } else {
        *cct = 1.0 / table[kLastLine][kReciprocalTemp];
        *duv = r_last;
    }
    return SPEC_OK;
}
