#include "masks/mask_weighting.h"

#include <cmath>

namespace speclight::masks {

double weighted_mask_cct(double* distances, uint16_t mask_count,
                         const spec_light_source_mask_t* masks) {
    // The maximum starts at the smallest positive normal double, not at the most negative
    // one; distances are never negative, so only an all-zero set notices.
    double minimum = 1.7976931348623157e308;
    double maximum = 2.2250738585072014e-308;
    for (int i = 0; i < mask_count; ++i) {
        if (distances[i] > maximum) maximum = distances[i];
        if (distances[i] < minimum) minimum = distances[i];
    }
    const double range = (maximum - minimum) + 1e-6;

    // The bases first, then the pow calls back to back: each call is independent of the
    // others, and with nothing between them the processor overlaps one with the next.
    for (int i = 0; i < mask_count; ++i) {
        const double normalised = ((distances[i] - minimum) + 1e-6) / range;
        distances[i] = 1.0 - normalised;
    }
    for (int i = 0; i < mask_count; ++i) distances[i] = std::pow(distances[i], 100);
    double weight_sum = 0.0;
    for (int i = 0; i < mask_count; ++i) weight_sum += distances[i];

    double weighted = 0.0;
    for (int i = 0; i < mask_count; ++i) {
        weighted += (distances[i] / (weight_sum + 1e-6)) * masks[i].cct;
    }
    return weighted;
}

}  // namespace speclight::masks
