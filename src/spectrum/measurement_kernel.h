// The arithmetic of one measurement, in the few passes that its own road needs: the
// visible rows of the spectrum and, as they come, the sums that the colour values and the
// spectrum mean are formed from.
#ifndef SPECLIGHT_SPECTRUM_MEASUREMENT_KERNEL_H
#define SPECLIGHT_SPECTRUM_MEASUREMENT_KERNEL_H

#include "speclight.h"

namespace speclight::spectrum {

struct VisibleSums {
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
    double range_sum = 0.0;  // spectrum[0] + ... + spectrum[SPEC_MASK_RANGE_END]
};

// Reconstructs spectrum[0 .. SPEC_VISIBLE_LEN - 1] as spec_calculate_spectrum does, and
// forms, as the rows come, the tristimulus sums of spec_calculate_color_space_values and
// the sum behind spec_calc_spectrum_mean over 0..370: every sum in its documented order.
void reconstruct_visible(const spec_param_from_xml_t& param, const double* channel_values,
                         double* spectrum, VisibleSums& sums);

}  // namespace speclight::spectrum

#endif  // SPECLIGHT_SPECTRUM_MEASUREMENT_KERNEL_H
