#include "interface/measurement_kernel.h"

#include "colorimetry/tables/cmf_1931_2deg_with_unit.h"
#include "spectrum/reconstruction_kernel.h"
#include "spectrum/vector_lanes.h"

namespace speclight::interface {
namespace {

using lanes::kLanes;
using lanes::Lanes;
constexpr int kRangeEnd = SPEC_MASK_RANGE_END;

// Adds the four rows of `rows` (spectrum[k .. k + 3]) to the running sums: lanes 0..2 add
// (x, y, z bar)[k] x spectrum[k] for X, Y, Z and lane 3 adds spectrum[k] x 1, which is
// spectrum[k] itself, for the range sum; one wavelength after the other.
SPECLIGHT_INLINE void add_rows(Lanes rows, int k, Lanes& sums) {
    using colorimetry::kTristimulusWithUnit;
#pragma GCC unroll 4
    for (int i = 0; i < kLanes; ++i) {
        const double value = rows[i];
        sums += lanes::load(kTristimulusWithUnit[k + i]) * Lanes{value, value, value, value};
    }
}

SPECLIGHT_INLINE void add_row(double value, int k, Lanes& sums) {
    sums += lanes::load(colorimetry::kTristimulusWithUnit[k]) * Lanes{value, value, value, value};
}

}  // namespace

// The sums are one chain of dependent additions, so each block's sums run while the next
// block is made: the loop makes block k and then adds block k - 4, which keeps the adder
// and the multipliers busy at once.
SPECLIGHT_VECTOR_CLONES
void reconstruct_visible(const spec_param_from_xml_t& param, const double* channel_values,
                         double* spectrum, VisibleSums& sums) {
    using spectrum::kStride;
    const double* matrix = param.calibration_matrix;
    const double* white = param.white_balance_data;
    const spectrum::PairWeights weights = spectrum::make_pair_weights(channel_values, white);
    // The block holding row kRangeEnd, the last row of the range sum.
    constexpr int kLastRangeBlock = kRangeEnd / kLanes * kLanes;
    constexpr int kFullBlocksEnd = SPEC_VISIBLE_LEN / kLanes * kLanes;

    Lanes running = {0.0, 0.0, 0.0, 0.0};  // X, Y, Z, range sum
    Lanes made = spectrum::reconstruct_four(matrix, weights);
    lanes::store(spectrum, made);
    int k = kLanes;
    for (; k <= kLastRangeBlock; k += kLanes) {
        const Lanes next = spectrum::reconstruct_four(matrix + k * kStride, weights);
        lanes::store(spectrum + k, next);
        add_rows(made, k - kLanes, running);
        made = next;
    }
    // `made` holds rows kLastRangeBlock .. + 3; the range sum stops after row kRangeEnd.
    double range_sum = 0.0;
    for (int i = 0; i < kLanes; ++i) {
        add_row(made[i], kLastRangeBlock + i, running);
        if (kLastRangeBlock + i == kRangeEnd) range_sum = running[3];
    }
    for (; k < kFullBlocksEnd; k += kLanes) {
        made = spectrum::reconstruct_four(matrix + k * kStride, weights);
        lanes::store(spectrum + k, made);
        add_rows(made, k, running);
    }
    for (; k < SPEC_VISIBLE_LEN; ++k) {
        spectrum[k] = spectrum::reconstruct_row(matrix + k * kStride, channel_values, white);
        add_row(spectrum[k], k, running);
    }
    sums.X = running[0];
    sums.Y = running[1];
    sums.Z = running[2];
    sums.range_sum = range_sum;
}

SPECLIGHT_VECTOR_CLONES
void range_differences(const double* spectrum, double mean, double* differences) {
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
