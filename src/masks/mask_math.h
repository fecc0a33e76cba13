// Small pieces of arithmetic that mask preparation and mask matching must form in exactly
// the same way, so that a spectrum equal to a mask matches it to the last bit.
#ifndef SPECLIGHT_MASKS_MASK_MATH_H
#define SPECLIGHT_MASKS_MASK_MATH_H

#include <cstdint>

#include "speclight.h"

namespace speclight::masks {

// Value at j minus value at j + 1, relative to the mean.
inline double normalised_difference(const double* spectrum, int j, double mean) {
    return (spectrum[j] - spectrum[j + 1]) / (mean + SPEC_EPS);
}

inline double normalised_value(const double* spectrum, int j, double mean) {
    return spectrum[j] / (mean + SPEC_EPS);
}

// The divisor of a mask distance counts end - start + 1 points although end - start
// differences are summed, and scales by 100: the distance is a hundredth of a mean
// absolute difference.
inline double distance_divisor(uint16_t start_index, uint16_t end_index) {
    return static_cast<double>((end_index - start_index + 1) * 100) + SPEC_EPS;
}

// Last index of the prepared arrays (401 entries, 380..780 nm).
constexpr uint16_t kLastPreparedIndex = SPEC_VISIBLE_LEN - 1;
// Last index of a reconstructed spectrum (621 entries, 380..1000 nm).
constexpr uint16_t kLastSpectrumIndex = SPEC_SPECTRUM_LEN - 1;

}  // namespace speclight::masks

#endif  // SPECLIGHT_MASKS_MASK_MATH_H
