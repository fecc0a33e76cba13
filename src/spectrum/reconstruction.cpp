// The 621-point spectrum as a weighted sum of the ten corrected channel values.
#include "spectrum/reconstruction.h"

#include "speclight.h"
#include "spectrum/reconstruction_kernel.h"

namespace speclight::spectrum {
namespace {

// The white-balance choice is a template parameter, so it is settled once per spectrum instead of
// being tested in every block.
template <bool kUnitWhite>
SPECLIGHT_INLINE void reconstruct_blocks(const double* matrix, const PairWeights& weights,
                                         double* spectrum, int blocks) {
    for (int k = 0; k < blocks * kBlockRows; k += kBlockRows) {
        lanes::store(spectrum + k, reconstruct_four<kUnitWhite>(matrix + k * kStride, weights));
    }
}

SPECLIGHT_VECTOR_CLONES
void reconstruct(const double* matrix, const double* white, const double* values, double* spectrum,
                 int rows) {
    const PairWeights weights = make_pair_weights(values, white);
    // Rounds down: 621 rows give 155 blocks for rows 0 to 619, and row 620 is left to the loop at
    // the end.
    const int blocks = rows / kBlockRows;
    if (unit_white(white)) {
        reconstruct_blocks<true>(matrix, weights, spectrum, blocks);
    } else {
        reconstruct_blocks<false>(matrix, weights, spectrum, blocks);
    }
    int k = blocks * kBlockRows;
    // reconstruct_four reads four whole matrix rows and store writes four doubles, so a block here
    // would run past the end of both arrays. The leftover rows, three at most, are formed singly
    // with the same order of operations.
    for (; k < rows; ++k) spectrum[k] = reconstruct_row(matrix + k * kStride, values, white);
}

}  // namespace

// Checks nothing itself: the pointers must be valid, with ten matrix entries per requested row and
// room for `rows` doubles in the spectrum.
void reconstruct_rows(const double* calibration_matrix, const double* white_balance_data,
                      const double* channel_values, double* spectrum, int rows) {
    reconstruct(calibration_matrix, white_balance_data, channel_values, spectrum, rows);
}

}  // namespace speclight::spectrum

// Refuses null pointers before any write, then fills all 621 points, which the caller's buffer
// must hold.
extern "C" int32_t spec_calculate_spectrum(const double* calibration_matrix,
                                           const double* white_balance_data,
                                           const double* channel_values, double* spectrum) {
    if (calibration_matrix == nullptr || white_balance_data == nullptr ||
        channel_values == nullptr || spectrum == nullptr) {
        return SPEC_ERR_PARAM;
    }
    speclight::spectrum::reconstruct_rows(calibration_matrix, white_balance_data, channel_values,
                                          spectrum, SPEC_SPECTRUM_LEN);
    return SPEC_OK;
}
