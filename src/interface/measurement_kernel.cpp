#include "interface/measurement_kernel.h"

#include "colorimetry/color_values.h"
#include "spectrum/reconstruction_kernel.h"
#include "spectrum/vector_lanes.h"

namespace speclight::interface {
namespace {

constexpr int kRangeEnd = SPEC_MASK_RANGE_END;

}  // namespace

SPECLIGHT_VECTOR_CLONES
void reconstruct_visible(const spec_param_from_xml_t& param, const double* channel_values,
                         double* spectrum, VisibleSums& sums) {
    using spectrum::kBlockRows;
    using spectrum::kStride;
    const double* matrix = param.calibration_matrix;
    const double* white = param.white_balance_data;
    const spectrum::ChannelWeights weights = spectrum::make_weights(channel_values, white);
    // The rows first, then the four sums over them. (Summing each block while the next one
    // is made measured slower on x86-64: the loop then holds too much at once.)
    int k = 0;
    for (; k + kBlockRows <= SPEC_VISIBLE_LEN; k += kBlockRows) {
        spectrum::reconstruct_block(matrix + k * kStride, weights, spectrum + k);
    }
    for (; k < SPEC_VISIBLE_LEN; ++k) {
        spectrum::reconstruct_row(matrix + k * kStride, channel_values, white, spectrum + k);
    }
    double X = 0.0, Y = 0.0, Z = 0.0, range_sum = 0.0;
    for (k = 0; k <= kRangeEnd; ++k) {
        colorimetry::add_tristimulus(spectrum, k, X, Y, Z);
        range_sum += spectrum[k];
    }
    for (; k < SPEC_VISIBLE_LEN; ++k) colorimetry::add_tristimulus(spectrum, k, X, Y, Z);
    sums.X = X;
    sums.Y = Y;
    sums.Z = Z;
    sums.range_sum = range_sum;
}

SPECLIGHT_VECTOR_CLONES
void range_differences(const double* spectrum, double mean, double* differences) {
    using lanes::Lanes;
    const double denominator = mean + SPEC_EPS;
    int j = 0;
    for (; j + lanes::kLanes <= kRangeEnd; j += lanes::kLanes) {
        const Lanes here = lanes::load(spectrum + j);
        const Lanes next = lanes::load(spectrum + j + 1);
        lanes::store(differences + j, (here - next) / denominator);
    }
    for (; j < kRangeEnd; ++j) differences[j] = (spectrum[j] - spectrum[j + 1]) / denominator;
}

}  // namespace speclight::interface
