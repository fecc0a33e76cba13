// The packed colour temperature of the measurement output record.
#ifndef SPECLIGHT_INTERFACE_CCT_PACKING_H
#define SPECLIGHT_INTERFACE_CCT_PACKING_H

#include <cmath>

namespace speclight::interface {

// The whole number carries the mask-weighted colour temperature (rounded down), the
// fraction times 100000 the measured CCT (0 when not valid). The two parts are narrowed
// separately and added in single precision, so near 5000 K the fraction keeps the measured
// CCT to about 50 K; a measured CCT of 100000 K or more spills into the whole number.
inline float pack_cct(double weighted_cct, double measured_cct) {
    const float whole = static_cast<float>(std::floor(weighted_cct));
    const float fraction = static_cast<float>(measured_cct / 100000.0);
    return whole + fraction;
}

}  // namespace speclight::interface

#endif  // SPECLIGHT_INTERFACE_CCT_PACKING_H
