// The reconstruction's inner block, inlined into every kernel that reconstructs rows
// (spec_calculate_spectrum, and the measurement, which sums the rows as they come).
#ifndef SPECLIGHT_SPECTRUM_RECONSTRUCTION_KERNEL_H
#define SPECLIGHT_SPECTRUM_RECONSTRUCTION_KERNEL_H

#include "speclight.h"
#include "vector/vector_lanes.h"

namespace speclight::spectrum {

using lanes::Lanes;
constexpr int kStride = SPEC_CHANNEL_COUNT;
constexpr int kBlockRows = lanes::kLanes;
constexpr int kChannelPairs = SPEC_CHANNEL_COUNT / 2;

// The channel values and white-balance factors of channels 2i and 2i + 1, as
// (value[2i], value[2i + 1], value[2i], value[2i + 1]): the pattern of a lane group that
// holds one channel pair of two rows. Made once per spectrum and held in registers, apart
// from the arrays they come from, so the compiler need not reload them after every store
// of spectrum rows.
struct PairWeights {
    Lanes value[kChannelPairs];
    Lanes white[kChannelPairs];
};

SPECLIGHT_INLINE PairWeights make_pair_weights(const double* values, const double* white) {
    PairWeights w;
    for (int i = 0; i < kChannelPairs; ++i) {
        const double v0 = values[2 * i], v1 = values[2 * i + 1];
        const double w0 = white[2 * i], w1 = white[2 * i + 1];
        w.value[i] = Lanes{v0, v1, v0, v1};
        w.white[i] = Lanes{w0, w1, w0, w1};
    }
    return w;
}

// (first[0], first[1], second[0], second[1]) from two full-width loads and a select:
// cheaper than joining two half-width loads, which takes a lane-crossing shuffle. The
// loads read first[0..3] and second[-2..1]; within a block of four rows both stay inside
// the block's own rows (see reconstruct_four).
SPECLIGHT_INLINE Lanes two_pairs(const double* first, const double* second) {
    const lanes::Bits take_second = {0, 0, ~uint64_t{0}, ~uint64_t{0}};
    return take_second ? lanes::load(second - 2) : lanes::load(first);
}

// Channel pairs i and i + 1 of two rows: (first[0..1], second[0..1]) and
// (first[2..3], second[2..3]), from one full-width load of each row.
SPECLIGHT_INLINE void two_pair_groups(const double* first, const double* second, Lanes& pair,
                                      Lanes& next_pair) {
    const Lanes a = lanes::load(first), b = lanes::load(second);
    pair = __builtin_shufflevector(a, b, 0, 1, 4, 5);
    next_pair = __builtin_shufflevector(a, b, 2, 3, 6, 7);
}

// Weights channel pair i of rows k, k + 2 (`rows02`) and k + 1, k + 3 (`rows13`) and adds
// channels 2i and 2i + 1 to the four rows' sums, one lane per row.
template <bool kUnitWhite>
SPECLIGHT_INLINE void add_channel_pair(const Lanes& pair02, const Lanes& pair13,
                                       const PairWeights& w, int i, Lanes& sum) {
    Lanes rows02 = pair02 * w.value[i];
    Lanes rows13 = pair13 * w.value[i];
    if (!kUnitWhite) {
        rows02 *= w.white[i];
        rows13 *= w.white[i];
    }
    sum += __builtin_shufflevector(rows02, rows13, 0, 4, 2, 6);  // channel 2i
    sum += __builtin_shufflevector(rows02, rows13, 1, 5, 3, 7);  // channel 2i + 1
}

// Rows k .. k + 3 (`row` points at row k), one row per lane: each lane adds its row's ten
// terms (entry x value) x white balance in channel order from 0, as the plain loop does.
// Channels 0..7 come from two full-width loads per row, each split into two channel pairs;
// channels 8 and 9 from two_pairs. Every read lies within rows k .. k + 3: the pair of
// channels 8 and 9 reads two entries past a row's end (the next row's first two), and rows
// k + 2 and k + 3 are read there from two entries before the pair.
//
// kUnitWhite: every white-balance factor is exactly 1, and x * 1 is x for every double
// (signed zeros, infinities and NaNs included), so that product is left out.
template <bool kUnitWhite>
SPECLIGHT_INLINE Lanes reconstruct_four(const double* row, const PairWeights& w) {
    Lanes sum = {0.0, 0.0, 0.0, 0.0};
    for (int c = 0; c < 8; c += 4) {
        Lanes rows02, next02, rows13, next13;
        two_pair_groups(row + c, row + 2 * kStride + c, rows02, next02);
        two_pair_groups(row + kStride + c, row + 3 * kStride + c, rows13, next13);
        add_channel_pair<kUnitWhite>(rows02, rows13, w, c / 2, sum);
        add_channel_pair<kUnitWhite>(next02, next13, w, c / 2 + 1, sum);
    }
    add_channel_pair<kUnitWhite>(two_pairs(row + 8, row + 2 * kStride + 8),
                                 two_pairs(row + kStride + 8, row + 3 * kStride + 8), w, 4, sum);
    return sum;
}

// True when every white-balance factor is exactly 1 (calibrations without white balance).
SPECLIGHT_INLINE bool unit_white(const double* white) {
    bool unit = true;
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) unit &= white[i] == 1.0;
    return unit;
}

SPECLIGHT_INLINE double reconstruct_row(const double* row, const double* values,
                                        const double* white) {
    double sum = 0.0;
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) sum += (row[i] * values[i]) * white[i];
    return sum;
}

}  // namespace speclight::spectrum

#endif  // SPECLIGHT_SPECTRUM_RECONSTRUCTION_KERNEL_H
