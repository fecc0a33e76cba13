/*
 * Compares a measured spectrum with the true one over the visible range by shape, chromaticity and
 * negative part. The two combining functions differ only in where the measured chromaticity comes
 * from: the spectrum itself, or an (x, y) the caller passes. Both compute the shape error first,
 * so a spectrum without a positive mean is refused before anything else is derived from it.
 */
#include "calibration/spectral_error.h"

#include <algorithm>
#include <cmath>

#include "common/tool_error.h"

namespace speclight::host {
namespace {

constexpr int kVisibleCount = kLastVisibleNm - kFirstNm + 1;  // 401 values, 380..780 nm

double visible_mean(const Spectrum& spectrum, const char* which) {
    double sum = 0.0;
    for (int k = 0; k < kVisibleCount; ++k) sum += spectrum[k];
    const double mean = sum / kVisibleCount;
    // The mean becomes a divisor. The negated test also catches NaN.
    if (!(mean > 0.0) || !std::isfinite(mean)) {
        throw ToolError(std::string("the ") + which +
                        " spectrum's mean over 380..780 nm is not positive, so its shape "
                        "has no scale");
    }
    return mean;
}

}  // namespace

double shape_error_percent(const Spectrum& truth, const Spectrum& measured) {
    const double truth_mean = visible_mean(truth, "true");
    const double measured_mean = visible_mean(measured, "measured");
    double peak = 0.0;
    double sum_squares = 0.0;
    for (int k = 0; k < kVisibleCount; ++k) {
        // For two values, a truth of 1, 3 scales to 0.5, 1.5 and a measured 2, 2 to 1, 1. The root
        // mean square difference is 0.5, which against the peak of 1.5 is 33.3 %.
        const double t = truth[k] / truth_mean;
        const double difference = measured[k] / measured_mean - t;
        peak = std::max(peak, t);
        sum_squares += difference * difference;
    }
    return 100.0 * std::sqrt(sum_squares / kVisibleCount) / peak;
}

NegativePart negative_part(const Spectrum& spectrum) {
    double peak = 0.0;
    double lowest = 0.0;
    double negative_sum = 0.0;
    double absolute_sum = 0.0;
    for (int k = 0; k < kVisibleCount; ++k) {
        const double value = spectrum[k];
        peak = std::max(peak, value);
        lowest = std::min(lowest, value);
        // Subtracting adds up magnitudes. Values −1, 4, 5 give a trough of −20 % of the peak and a
        // negative share of 1 / 10 = 10 %.
        if (value < 0.0) negative_sum -= value;
        absolute_sum += std::fabs(value);
    }
    // A positive peak also makes the absolute sum positive, so neither division below is by zero.
    // A NaN value slips past std::max but shows up in the sum.
    if (!(peak > 0.0) || !std::isfinite(absolute_sum)) {
        throw ToolError("the spectrum has no positive value over 380..780 nm");
    }
    NegativePart part;
    part.most_negative_percent = 100.0 * lowest / peak;
    part.negative_share_percent = 100.0 * negative_sum / absolute_sum;
    return part;
}

SpectralError spectral_error(const Spectrum& truth, const Spectrum& measured) {
    SpectralError error;
    error.shape_error_percent = shape_error_percent(truth, measured);
    error.delta_uv_prime =
        delta_uv_prime(uv_prime(tristimulus(truth)), uv_prime(tristimulus(measured)));
    error.negative = negative_part(measured);
    return error;
}

SpectralError measured_spectral_error(const Spectrum& truth, const Spectrum& reconstruction,
                                      double measured_x, double measured_y) {
    SpectralError error;
    error.shape_error_percent = shape_error_percent(truth, reconstruction);
    error.delta_uv_prime =
        delta_uv_prime(uv_prime(tristimulus(truth)), uv_prime_of_xy(measured_x, measured_y));
    error.negative = negative_part(reconstruction);
    return error;
}

}  // namespace speclight::host
