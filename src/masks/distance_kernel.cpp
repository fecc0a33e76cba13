#include "masks/distance_kernel.h"

#include "spectrum/vector_lanes.h"

namespace speclight::masks {
namespace {

using lanes::Lanes;
using lanes::load;
using lanes::magnitude;

// Sums four masks' absolute differences over [start, end). Contiguous blocks of four
// indexes are transposed so that each step adds one index of all four masks.
SPECLIGHT_INLINE Lanes four_sums(const double* measured, int start, int end,
                                 const double* const* mask) {
    Lanes sum = {0.0, 0.0, 0.0, 0.0};
    int j = start;
    for (; j + 4 <= end; j += 4) {
        const Lanes a = load(mask[0] + j), b = load(mask[1] + j);
        const Lanes c = load(mask[2] + j), d = load(mask[3] + j);
        const Lanes ab_even = __builtin_shufflevector(a, b, 0, 4, 2, 6);
        const Lanes ab_odd = __builtin_shufflevector(a, b, 1, 5, 3, 7);
        const Lanes cd_even = __builtin_shufflevector(c, d, 0, 4, 2, 6);
        const Lanes cd_odd = __builtin_shufflevector(c, d, 1, 5, 3, 7);
        const Lanes at0 = __builtin_shufflevector(ab_even, cd_even, 0, 1, 4, 5);
        const Lanes at1 = __builtin_shufflevector(ab_odd, cd_odd, 0, 1, 4, 5);
        const Lanes at2 = __builtin_shufflevector(ab_even, cd_even, 2, 3, 6, 7);
        const Lanes at3 = __builtin_shufflevector(ab_odd, cd_odd, 2, 3, 6, 7);
        const double* m = measured + (j - start);
        sum += magnitude(m[0] - at0);
        sum += magnitude(m[1] - at1);
        sum += magnitude(m[2] - at2);
        sum += magnitude(m[3] - at3);
    }
    for (; j < end; ++j) {
        const Lanes at = {mask[0][j], mask[1][j], mask[2][j], mask[3][j]};
        sum += magnitude(measured[j - start] - at);
    }
    return sum;
}

SPECLIGHT_VECTOR_CLONES
void distances_of(const double* measured, int start, int end, double* const* data, int count,
                  double divisor, double* distances) {
    int i = 0;
    // Eight masks per pass: two independent chains of additions keep the adder busy.
    for (; i + 8 <= count; i += 8) {
        const Lanes low = four_sums(measured, start, end, data + i);
        const Lanes high = four_sums(measured, start, end, data + i + 4);
        for (int lane = 0; lane < 4; ++lane) {
            distances[i + lane] = low[lane] / divisor;
            distances[i + 4 + lane] = high[lane] / divisor;
        }
    }
    for (; i < count; i += 4) {
        // A short last group repeats its first mask in the unused lanes; those sums are
        // dropped.
        const double* group[4];
        for (int lane = 0; lane < 4; ++lane) group[lane] = data[i + lane < count ? i + lane : i];
        const Lanes sums = four_sums(measured, start, end, group);
        for (int lane = 0; lane < 4 && i + lane < count; ++lane) {
            distances[i + lane] = sums[lane] / divisor;
        }
    }
}

}  // namespace

void mask_distances(const double* measured, uint16_t start, uint16_t end, double* const* data,
                    uint16_t mask_count, double divisor, double* distances) {
    distances_of(measured, start, end, data, mask_count, divisor, distances);
}

}  // namespace speclight::masks
