/*
 * Weights a spectrum with the library's colour-matching table and derives chromaticities, lux and
 * the nearest black-body temperature. A spectrum passes through tristimulus, then uv_1960 or
 * uv_prime. reference_cct sends its candidate temperatures down that same path by way of
 * planck_uv, so light and locus share one table and one formula. The 1960 conversions divide
 * unchecked, so code that needs a defined result tests the denominator first, as reference_cct
 * does.
 */
#include "model/reference_colorimetry.h"

#include <cmath>

#include "common/text_util.h"
#include "common/tool_error.h"
#include "model/light_sources.h"
#include "model/physical_constants.h"

namespace speclight::host {
namespace {

// The search runs in mired because equal steps there move the chromaticity far more evenly than
// equal steps in kelvin; 200 mired is 5000 K.
Uv locus_uv(double mired_value) {
    return planck_uv(1e6 / mired_value);
}

// Left squared: the minimum lies at the same place, and reference_cct takes the root once at the
// end.
double distance_squared(const Uv& a, const Uv& b) {
    return (a.u - b.u) * (a.u - b.u) + (a.v - b.v) * (a.v - b.v);
}

}  // namespace

Uv planck_uv(double temp_k) {
    return uv_1960(tristimulus(planck_spectrum(temp_k)));
}

double illuminance_lux(const Spectrum& spectrum) {
    double weighted = 0.0;
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
        weighted += SpectrumToXYZ_380_780[k][1] * spectrum[k];
    }
    return kMaxLuminousEfficacy * weighted;
}

Spectrum scaled_to_lux(const Spectrum& spectrum, double lux, const std::string& what) {
    if (!(std::isfinite(lux) && lux > 0.0)) {
        throw ToolError(what +
                        ": the illuminance to scale to must be a finite number above 0 "
                        "lx, not " +
                        format_double(lux, 6));
    }
    const double current = illuminance_lux(spectrum);
    // The negated test also refuses a NaN sum; infinity passes it and is caught next.
    if (!(current > 0.0)) {
        throw ToolError(what + ": the spectrum has no positive illuminance to scale");
    }
    // Values near the double's limits overflow on the way: the sum to infinity (which
    // would scale every value to 0), or the scaled values of a spectrum of tiny ones.
    if (!std::isfinite(current)) {
        throw ToolError(what +
                        ": the spectrum's illuminance is not a finite number (values "
                        "too large to sum)");
    }
    // From 250 lx to 1000 lx the factor is 4. It multiplies the infrared values too, which add no
    // lux, so the spectrum keeps its shape.
    const double factor = lux / current;
    Spectrum scaled{};
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        scaled[k] = spectrum[k] * factor;
        if (!std::isfinite(scaled[k])) {
            throw ToolError(what + ": the spectrum cannot be scaled to " + format_double(lux, 6) +
                            " lx (values too small)");
        }
    }
    return scaled;
}

Uv uv_1960(const Tristimulus& xyz) {
    const double d = xyz.X + 15.0 * xyz.Y + 3.0 * xyz.Z;
    return Uv{4.0 * xyz.X / d, 6.0 * xyz.Y / d};
}

Uv uv_1960_of_xy(double x, double y) {
    // X + 15Y + 3Z divided by X + Y + Z, with z = 1 − x − y put in.
    const double d = -2.0 * x + 12.0 * y + 3.0;
    return Uv{4.0 * x / d, 6.0 * y / d};
}

Uv uv_1960_of_1976(double u_prime, double v_prime) {
    return Uv{u_prime, v_prime * (2.0 / 3.0)};
}

UvPrime uv_prime(const Tristimulus& xyz) {
    const double d = xyz.X + 15.0 * xyz.Y + 3.0 * xyz.Z;
    if (!(std::fabs(d) > 0.0) || !std::isfinite(d)) {
        throw ToolError("the spectrum has no chromaticity (X + 15Y + 3Z is 0)");
    }
    return UvPrime{4.0 * xyz.X / d, 9.0 * xyz.Y / d};
}

UvPrime uv_prime_of_xy(double x, double y) {
    const double d = -2.0 * x + 12.0 * y + 3.0;
    if (!(std::fabs(d) > 0.0) || !std::isfinite(d)) {
        throw ToolError("the chromaticity (x, y) has no (u', v') (-2x + 12y + 3 is 0)");
    }
    return UvPrime{4.0 * x / d, 9.0 * y / d};
}

double delta_uv_prime(const UvPrime& a, const UvPrime& b) {
    return std::hypot(a.u - b.u, a.v - b.v);
}

Tristimulus tristimulus(const Spectrum& spectrum) {
    Tristimulus xyz;
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
        xyz.X += SpectrumToXYZ_380_780[k][0] * spectrum[k];
        xyz.Y += SpectrumToXYZ_380_780[k][1] * spectrum[k];
        xyz.Z += SpectrumToXYZ_380_780[k][2] * spectrum[k];
    }
    return xyz;
}

CctDuv reference_cct(const Tristimulus& xyz) {
    const double d = xyz.X + 15.0 * xyz.Y + 3.0 * xyz.Z;
    if (!(std::fabs(d) > 0.0) || !std::isfinite(d)) {
        throw ToolError("the spectrum has no chromaticity (X + 15Y + 3Z is 0)");
    }
    const Uv target = uv_1960(xyz);

    // Coarse scan in mired (10..1000, 100000..1000 K), then golden-section search around
    // the best step. The distance to the locus has one minimum near any white light.
    constexpr double kLowMired = 10.0;
    constexpr double kHighMired = 1000.0;
    constexpr double kStep = 5.0;
    double best_mired = kLowMired;
    double best = distance_squared(target, locus_uv(kLowMired));
    for (double m = kLowMired + kStep; m <= kHighMired; m += kStep) {
        const double candidate = distance_squared(target, locus_uv(m));
        if (candidate < best) {
            best = candidate;
            best_mired = m;
        }
    }
    // A best step of 155 mired gives the bracket 150..160. At the ends it is cut to the scanned
    // range, so a colour beyond the range yields a temperature close to the limit, not an error.
    double a = std::max(kLowMired, best_mired - kStep);
    double b = std::min(kHighMired, best_mired + kStep);
    // With this ratio, 0.618, one inner point of the old bracket is also an inner point of the new
    // one, so each pass computes just one new locus point. A bracket 10 mired wide needs about 39
    // passes.
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - ratio * (b - a);
    double e = a + ratio * (b - a);
    double fc = distance_squared(target, locus_uv(c));
    double fe = distance_squared(target, locus_uv(e));
    while (b - a > 1e-7) {
        // The minimum lies below e, so e becomes the upper end and c, with its known distance,
        // takes e's place.
        if (fc < fe) {
            b = e;
            e = c;
            fe = fc;
            c = b - ratio * (b - a);
            fc = distance_squared(target, locus_uv(c));
        } else {
            a = c;
            c = e;
            fc = fe;
            e = a + ratio * (b - a);
            fe = distance_squared(target, locus_uv(e));
        }
    }
    const double m = (a + b) / 2.0;
    const Uv nearest = locus_uv(m);
    CctDuv result;
    result.cct_k = 1e6 / m;
    result.duv = std::sqrt(distance_squared(target, nearest));
    if (target.v < nearest.v) result.duv = -result.duv;
    return result;
}

}  // namespace speclight::host
