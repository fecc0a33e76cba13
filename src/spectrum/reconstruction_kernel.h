// The reconstruction's inner blocks, inlined into every kernel that reconstructs rows
// (spec_calculate_spectrum, and the measurement, which sums the rows as they come).
#ifndef SPECLIGHT_SPECTRUM_RECONSTRUCTION_KERNEL_H
#define SPECLIGHT_SPECTRUM_RECONSTRUCTION_KERNEL_H

#include "speclight.h"
#include "spectrum/vector_lanes.h"

namespace speclight::spectrum {

using lanes::Lanes;
constexpr int kStride = SPEC_CHANNEL_COUNT;
constexpr int kBlockRows = 2 * lanes::kLanes;

// The channel values and white-balance factors, each in every lane, made once per
// spectrum: held apart from the arrays they come from, the compiler need not reload them
// after every store of spectrum rows.
struct ChannelWeights {
    Lanes value[SPEC_CHANNEL_COUNT];
    Lanes white[SPEC_CHANNEL_COUNT];
};

SPECLIGHT_INLINE ChannelWeights make_weights(const double* values, const double* white) {
    ChannelWeights w;
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        w.value[i] = Lanes{values[i], values[i], values[i], values[i]};
        w.white[i] = Lanes{white[i], white[i], white[i], white[i]};
    }
    return w;
}

// Adds channels i and i + 1 of four consecutive rows (row 0 at `row`) to `sum`. The rows'
// entries are read as pairs and interleaved into one lane per row.
SPECLIGHT_INLINE void add_two_channels(const double* row, int i, const ChannelWeights& w,
                                       Lanes& sum) {
    using lanes::load_pair;
    const Lanes rows02 =
        __builtin_shufflevector(load_pair(row + i), load_pair(row + 2 * kStride + i), 0, 1, 2, 3);
    const Lanes rows13 = __builtin_shufflevector(load_pair(row + kStride + i),
                                                 load_pair(row + 3 * kStride + i), 0, 1, 2, 3);
    const Lanes channel_i = __builtin_shufflevector(rows02, rows13, 0, 4, 2, 6);
    const Lanes channel_next = __builtin_shufflevector(rows02, rows13, 1, 5, 3, 7);
    sum += (channel_i * w.value[i]) * w.white[i];
    sum += (channel_next * w.value[i + 1]) * w.white[i + 1];
}

// Rows k .. k + 7 (`row` points at row k) in two independent sums, so the adder never
// waits on one chain.
SPECLIGHT_INLINE void reconstruct_block(const double* row, const ChannelWeights& w, double* out) {
    Lanes low = {0.0, 0.0, 0.0, 0.0};
    Lanes high = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < SPEC_CHANNEL_COUNT; i += 2) {
        add_two_channels(row, i, w, low);
        add_two_channels(row + lanes::kLanes * kStride, i, w, high);
    }
    lanes::store(out, low);
    lanes::store(out + lanes::kLanes, high);
}

SPECLIGHT_INLINE void reconstruct_row(const double* row, const double* values, const double* white,
                                      double* out) {
    double sum = 0.0;
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) sum += (row[i] * values[i]) * white[i];
    *out = sum;
}

}  // namespace speclight::spectrum

#endif  // SPECLIGHT_SPECTRUM_RECONSTRUCTION_KERNEL_H
