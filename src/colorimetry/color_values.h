// The colour values in two halves, for callers that form the tristimulus sums themselves
// (the measurement forms them together with the spectrum's mean, in one pass).
#ifndef SPECLIGHT_COLORIMETRY_COLOR_VALUES_H
#define SPECLIGHT_COLORIMETRY_COLOR_VALUES_H

#include <cstdint>

#include "speclight.h"

namespace speclight::colorimetry {

// One wavelength's contribution to the running sums, in the documented order.
inline void add_tristimulus(const double* spectrum, int k, double& X, double& Y, double& Z) {
    X += SpectrumToXYZ_380_780[k][0] * spectrum[k];
    Y += SpectrumToXYZ_380_780[k][1] * spectrum[k];
    Z += SpectrumToXYZ_380_780[k][2] * spectrum[k];
}

// Everything of spec_calculate_color_space_values after the sums: writes X, Y, Z, lux,
// then (unless X + Y + Z is 0) x, y, u, v, duv, valid and cct, and returns the same code.
int32_t finish_color_space_values(double X, double Y, double Z, const double* lux_corr_coeff,
                                  spec_color_space_values_t* values);

}  // namespace speclight::colorimetry

#endif  // SPECLIGHT_COLORIMETRY_COLOR_VALUES_H
