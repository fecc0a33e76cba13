#include "spectrum/measurement_kernel.h"

#include "colorimetry/tables/cmf_1931_2deg_with_unit.h"
#include "spectrum/reconstruction_kernel.h"
#include "vector/vector_lanes.h"

namespace speclight::spectrum {
namespace {

using lanes::kLanes;
using lanes::Lanes;
constexpr int kRangeEnd = SPEC_MASK_RANGE_END;

// Adds the four rows of `rows` (spectrum[k .. k + 3]) to the running sums: lanes 0..2 add
// (x, y, z bar)[k] x spectrum[k] for X, Y, Z and lane 3 adds spectrum[k] x 1, which is
// spectrum[k] itself, for the range sum; one wavelength after the other.
SPECLIGHT_INLINE void add_rows(const double* rows, int k, Lanes& sums) {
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

// The sums are one chain of dependent additions, so each block's sums run while the next
// block is made: the loop makes block k and then adds block k - 4, which keeps the adder
// and the multipliers busy at once.
template <bool kUnitWhite>
SPECLIGHT_INLINE void reconstruct_and_sum(const double* matrix, const double* channel_values,
                                          const double* white, double* spectrum,
                                          VisibleSums& sums) {
    const PairWeights weights = make_pair_weights(channel_values, white);
    // The block holding row kRangeEnd, the last row of the range sum.
    constexpr int kLastRangeBlock = kRangeEnd / kLanes * kLanes;
    constexpr int kFullBlocksEnd = SPEC_VISIBLE_LEN / kLanes * kLanes;

    Lanes running = {0.0, 0.0, 0.0, 0.0};  // X, Y, Z, range sum
    lanes::store(spectrum, reconstruct_four<kUnitWhite>(matrix, weights));
    int k = kLanes;
    for (; k <= kLastRangeBlock; k += kLanes) {
        lanes::store(spectrum + k, reconstruct_four<kUnitWhite>(matrix + k * kStride, weights));
        add_rows(spectrum + k - kLanes, k - kLanes, running);
    }
    // The range sum stops after row kRangeEnd, inside the last block made.
    double range_sum = 0.0;
    for (int i = 0; i < kLanes; ++i) {
        add_row(spectrum[kLastRangeBlock + i], kLastRangeBlock + i, running);
        if (kLastRangeBlock + i == kRangeEnd) range_sum = running[3];
    }
    for (; k < kFullBlocksEnd; k += kLanes) {
        lanes::store(spectrum + k, reconstruct_four<kUnitWhite>(matrix + k * kStride, weights));
        add_rows(spectrum + k, k, running);
    }
    for (; k < SPEC_VISIBLE_LEN; ++k) {
        spectrum[k] = reconstruct_row(matrix + k * kStride, channel_values, white);
        add_row(spectrum[k], k, running);
    }
    sums.X = running[0];
    sums.Y = running[1];
    sums.Z = running[2];
    sums.range_sum = range_sum;
}

}  // namespace

SPECLIGHT_VECTOR_CLONES
void reconstruct_visible(const spec_param_from_xml_t& param, const double* channel_values,
                         double* spectrum, VisibleSums& sums) {
    const double* matrix = param.calibration_matrix;
    const double* white = param.white_balance_data;
    if (unit_white(white)) {
        reconstruct_and_sum<true>(matrix, channel_values, white, spectrum, sums);
    } else {
        reconstruct_and_sum<false>(matrix, channel_values, white, spectrum, sums);
    }
}

}  // namespace speclight::spectrum
