// A plain transcription of one measurement: both pipelines run separately, each with its
// own heap scratch, the full 621-point spectrum, every loop as documented and nothing
// shared. It is the baseline that the benchmark compares the library's measurement
// with, and the reference that the differential test holds it to, bit for bit.
#include "reference/reference_measurement.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace speclight::reference {
namespace {

// Added to most denominators so that a zero input gives a finite quotient. It also shifts ordinary
// results slightly, so dropping it from any one expression breaks the bit-for-bit comparison.
constexpr double kEps = 1e-6;

// Callers value-initialise this, so fields that an early return leaves unset read as zero.
struct Colour {
    double X, Y, Z, lux, x, y, u, v, duv;
    uint8_t valid;
    double cct;
};

void basic_values(const spec_cct_and_lux_input_t* input, uint8_t a_gain, double* b) {
    // The shift is done in 64 bits because 2^31 does not fit a signed 32-bit integer. Code 10
    // gives 1024 * 0.5 = 512, and code 32 wraps round to the factor of code 0, 0.5.
    const double g = static_cast<double>(int64_t{1} << (a_gain % 32)) * 0.5;
    for (int i = 0; i < 10; ++i) b[i] = static_cast<double>(input->counts[i]) / (g * 250 + kEps);
}

// Works in place: the sum, the excess and the ratio are all taken from the uncorrected values
// before the last loop starts to overwrite them.
void scale_values(const spec_param_from_xml_t* p, double* b) {
    const int32_t* id = p->channel_config;
    const double* s = p->spec_value_scaling;
    const double* k = p->x_talk_nir_clear_to_fx;
    double a = 0.0;
    for (int i = 0; i < 10; ++i) {
        if (id[i] != 8 && id[i] != 9) a += b[i] / (s[i] + kEps);
    }
    // Position 0 is not searched but is the starting value, so it is used when no later position
    // matches. With several matches the highest position wins.
    int cp = 0, np = 0;
    for (int i = 1; i <= 9; ++i) {
        if (id[i] == 9) cp = i;
        if (id[i] == 8) np = i;
    }
    const double t = b[cp] / (s[cp] + kEps);
    // Close to t - a, but not simplified: when t is 0 the product is 0 whatever a is, so a zero
    // Clear value switches the correction off. The longer form also rounds differently.
    const double e = t * ((t - a) / (t + kEps));
    const double r = (b[np] / (b[cp] + kEps)) * 0.15;
    for (int i = 0; i < 10; ++i) {
        if (id[i] != 8 && id[i] != 9) b[i] = b[i] - r * (e * k[i]);
    }
}

void spectrum_of(const spec_param_from_xml_t* p, const double* b, double* spectrum) {
    for (int k = 0; k < 621; ++k) {
        double sum = 0.0;
        for (int i = 0; i < 10; ++i) {
            // The matrix is stored row by row, ten entries per spectrum point. The grouping of the
            // two products and the upward order of the sum both affect the last bits.
            sum += (p->calibration_matrix[10 * k + i] * b[i]) * p->white_balance_data[i];
        }
        spectrum[k] = sum;
    }
}

double distance(double u1, double v1, double u2, double v2) {
    return std::sqrt((u1 - u2) * (u1 - u2) + (v1 - v2) * (v1 - v2));
}

// The remaining side of a right triangle with hypotenuse r and side d, so 5 and 3 give 4. Rounding
// can make d * d slightly larger than r * r, and the clamp then gives 0 instead of NaN.
double root(double r, double d) {
    const double x = r * r - d * d;
    return std::sqrt(x < 0.0 ? 0.0 : x);
}

void cct_of(double X, double Y, double Z, Colour& c) {
    const double den = X + 15 * Y + 3 * Z + kEps;
    const double u = 4 * X / den;
    // The factor 2/3 turns 9Y into 6Y, the v of the CIE 1960 diagram, while colour_of stores the
    // 1976 form without it. The two must not be swapped.
    const double v = (9 * Y / den) * (2.0 / 3.0);
    const auto& t = XYZtoCCT_2;
    for (int i = 0; i < 30; ++i) {
        const double di = (v - t[i][2]) - t[i][3] * (u - t[i][1]);
        const double dn = (v - t[i + 1][2]) - t[i + 1][3] * (u - t[i + 1][1]);
        // Looks for two neighbouring rows whose lines lie on opposite sides of the point. Zero
        // counts as positive, so a point exactly on an inner row's line is still caught by one of
        // the two pairs that share the row.
        if ((di >= 0 && dn < 0) || (di < 0 && dn >= 0)) {
            const double Di = di / std::sqrt(t[i][3] * t[i][3] + 1);
            const double Dn = dn / std::sqrt(t[i + 1][3] * t[i + 1][3] + 1);
            // Di and Dn have opposite signs, so their difference is the full gap between the
            // lines. Di = 0.003 and Dn = -0.001 give a fraction of about 0.75, three quarters of
            // the way to the next row.
            const double m = t[i][0] + (t[i + 1][0] - t[i][0]) * (Di / (Di - Dn + kEps));
            // The interpolated value is a reciprocal, so kEps is noticeable here: m = 0.0002 gives
            // 1 / 0.000201, about 4975 and not 5000.
            c.cct = 1 / (m + kEps);
            const double ri = distance(u, v, t[i][1], t[i][2]);
            const double rn = distance(u, v, t[i + 1][1], t[i + 1][2]);
            c.duv = (root(ri, Di) + root(rn, Dn)) * 0.5;
            c.valid = c.duv <= 0.05;
            return;
        }
    }
    // No pair of rows encloses the point, so the nearer end of the table supplies the values and
    // the result is marked invalid. On a tie the last row is taken.
    const double r0 = distance(u, v, t[0][1], t[0][2]);
    const double r30 = distance(u, v, t[30][1], t[30][2]);
    c.valid = 0;
    if (r0 < r30) {
        c.cct = 1 / (t[0][0] + kEps);
        c.duv = r0;
    } else {
        c.cct = 1 / t[30][0];
        c.duv = r30;
    }
}

int32_t colour_of(const double* spectrum, const double* coeff, Colour& c) {
    double X = 0, Y = 0, Z = 0;
    for (int k = 0; k < 401; ++k) {
        X += SpectrumToXYZ_380_780[k][0] * spectrum[k];
        Y += SpectrumToXYZ_380_780[k][1] * spectrum[k];
        Z += SpectrumToXYZ_380_780[k][2] * spectrum[k];
    }
    c.X = X;
    c.Y = Y;
    c.Z = Z;
    const double L = 683 * Y;
    // The powers apply to the coefficients while L stays linear. Coefficients {0, 1, 2, 1} with L
    // = 100 give 0 + 100 + 400 + 100 = 600.
    c.lux = coeff[0] + coeff[1] * L + coeff[2] * coeff[2] * L + coeff[3] * coeff[3] * coeff[3] * L;
    if (c.lux < 0) c.lux = 0;
    // An all-zero spectrum ends here with an error. Without the test, kEps would let the division
    // through and yield a chromaticity of 0, 0.
    if (X + Y + Z == 0) return SPEC_ERR_PARAM;
    c.x = X / (X + Y + Z + kEps);
    c.y = Y / (X + Y + Z + kEps);
    if (X + 15 * Y + 3 * Z == 0) return SPEC_ERR_PARAM;
    c.u = 4 * X / (X + 15 * Y + 3 * Z + kEps);
    c.v = 9 * Y / (X + 15 * Y + 3 * Z + kEps);
    cct_of(X, Y, Z, c);
    return SPEC_OK;
}

int32_t cct_and_lux(const spec_cct_and_lux_input_t* in, const spec_param_from_xml_t* p,
                    uint8_t& valid, double& cct, double& lux) {
    auto* b = static_cast<double*>(std::malloc(10 * sizeof(double)));
    auto* spectrum = static_cast<double*>(std::malloc(621 * sizeof(double)));
    basic_values(in, p->a_gain, b);
    scale_values(p, b);
    spectrum_of(p, b, spectrum);
    Colour c{};
    const int32_t r = colour_of(spectrum, p->lux_corr_coeff, c);
    // Both buffers are released before the result is examined, so the error return needs no
    // cleanup of its own.
    std::free(spectrum);
    std::free(b);
    if (r != SPEC_OK) return r;
    valid = c.valid;
    cct = c.valid == 1 ? c.cct : 0.0;
    lux = c.lux;
    return SPEC_OK;
}

int32_t classify(const spec_cct_and_lux_input_t* in, const spec_param_from_xml_t* p,
                 double* const* data, const double* min, const double* max, uint8_t& valid,
                 double& cct, double& weighted) {
    const uint16_t n = static_cast<uint16_t>(p->mask_count);
    // Checked before anything is allocated, and it keeps the index into the 512 distances below in
    // range.
    if (n == 0 || n > 512) return SPEC_ERR_PARAM;
    auto* b = static_cast<double*>(std::malloc(10 * sizeof(double)));
    auto* spectrum = static_cast<double*>(std::malloc(621 * sizeof(double)));
    basic_values(in, p->a_gain, b);
    scale_values(p, b);
    spectrum_of(p, b, spectrum);

    double d[512] = {};
    double sum = 0;
    // Indices 0 to 370 inclusive are 371 points, hence the divisor. The upward order matters for
    // the rounding.
    for (int j = 0; j <= 370; ++j) sum += spectrum[j];
    const double mean = sum / 371;
    if (mean <= 0) {
        std::free(spectrum);
        std::free(b);
        return SPEC_ERR_DATA;
    }
    auto* m = static_cast<double*>(std::malloc(370 * sizeof(double)));
    // 371 points give 370 differences, each the current point minus the next, so a falling slope
    // is positive. Dividing by the mean removes brightness: neighbours 3 and 2.5 with mean 2 give
    // 0.25.
    for (int j = 0; j < 370; ++j) m[j] = (spectrum[j] - spectrum[j + 1]) / (mean + kEps);
    int best = 0;
    double best_distance = 0;
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < 370; ++j) s += std::fabs(m[j] - data[i][j]);
        d[i] = s / (371 * 100 + kEps);
        // The first mask seeds the minimum, and the strict comparison keeps the lowest index among
        // equal distances.
        if (i == 0 || d[i] < best_distance) {
            best = i;
            best_distance = d[i];
        }
    }
    std::free(m);
    double outside = 0;
    for (int j = 0; j <= 370; ++j) {
        const double g = spectrum[j] / (mean + kEps);
        if (g < min[j]) outside += min[j] - g;
        if (g > max[j]) outside += g - max[j];
    }
    outside = outside * 100 / 371;
    (void)outside;  // the similarity that it feeds is not asked for by the measurement

    double lo = DBL_MAX, hi = DBL_MIN;
    for (int i = 0; i < n; ++i) {
        if (d[i] > hi) hi = d[i];
        if (d[i] < lo) lo = d[i];
    }
    const double range = (hi - lo) + 1e-6;
    // Rescales the distances so that the farthest mask becomes 1 and the nearest comes close to 0.
    // The farthest one therefore gets weight 0 in the next loop.
    for (int i = 0; i < n; ++i) d[i] = ((d[i] - lo) + 1e-6) / range;
    double S = 0;
    for (int i = 0; i < n; ++i) {
        // The high power lets the nearest masks dominate: a rescaled distance of 0.01 keeps a
        // weight of about 0.37, while 0.1 drops to about 0.00003.
        d[i] = std::pow(1 - d[i], 100);
        S += d[i];
    }
    double w = 0;
    for (int i = 0; i < n; ++i) w += (d[i] / (S + 1e-6)) * p->masks[i].cct;

    Colour c{};
    const int32_t r = colour_of(spectrum, p->lux_corr_coeff, c);
    std::free(spectrum);
    std::free(b);
    if (r != SPEC_OK) return r;
    char type[512], name[512];
    std::strncpy(type, p->masks[best].type, 511);
    type[511] = '\0';
    std::strncpy(name, p->masks[best].name, 511);
    name[511] = '\0';
    valid = c.valid;
    cct = c.valid == 1 ? c.cct : 0.0;
    weighted = w;
    return SPEC_OK;
}

}  // namespace

// The lux comes from the first pipeline, the validity and both temperatures from the second. The
// output is written after both have succeeded, so a failure leaves the caller's record as it was.
int32_t measure(const spec_cct_and_lux_input_t* input, spec_cct_and_lux_output_t* output,
                const spec_param_from_xml_t* param, double* const* normalizedMaskData,
                const double* normalizedMaskMin, const double* normalizedMaskMax) {
    uint8_t valid_ev = 0, valid = 0;
    double cct_ev = 0, lux = 0, cct = 0, weighted = 0;
    int32_t r = cct_and_lux(input, param, valid_ev, cct_ev, lux);
    if (r != SPEC_OK) return r;
    r = classify(input, param, normalizedMaskData, normalizedMaskMin, normalizedMaskMax, valid, cct,
                 weighted);
    if (r != SPEC_OK) return r;
    output->valid = valid;
    output->lux = static_cast<float>(lux);
    // Packs two temperatures into one float: the whole part is the weighted mask value, the
    // fraction is the computed one over 100000. With 4012.7 and 5000 the result is about 4012.05.
    // Each part is narrowed to float before the addition, which affects the last bits.
    output->cct = static_cast<float>(std::floor(weighted)) + static_cast<float>(cct / 100000.0);
    return SPEC_OK;
}

}  // namespace speclight::reference
