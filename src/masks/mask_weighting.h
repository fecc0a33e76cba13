// The mask-weighted colour temperature: the masks' colour temperatures averaged with
// weights that favour the masks whose shape lies closest to the measured spectrum.
#ifndef SPECLIGHT_MASKS_MASK_WEIGHTING_H
#define SPECLIGHT_MASKS_MASK_WEIGHTING_H

#include <cstdint>

#include "speclight.h"

namespace speclight::masks {

// Turns the mask distances (in place) into normalised distances and then into weights
// pow(1 - n, 100), and returns the weighted mean of the masks' colour temperatures. The
// worst mask weighs nothing; with one mask, or all distances equal, the result is 0.0.
double weighted_mask_cct(double* distances, uint16_t mask_count,
                         const spec_light_source_mask_t* masks);

}  // namespace speclight::masks

#endif  // SPECLIGHT_MASKS_MASK_WEIGHTING_H
