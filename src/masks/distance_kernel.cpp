#include "masks/distance_kernel.h"

#include "spectrum/vector_lanes.h"

namespace speclight::masks {
namespace {

using lanes::Lanes;
using lanes::load;
using lanes::magnitude;

// Adds |measured[j + n - start] - mask[lane][j + n]|, n = 0 .. 3, to `sum`, lane by lane and
// in ascending n. The four masks' blocks of four entries are transposed so that each step
// adds one index of all four masks.
SPECLIGHT_INLINE void add_block(const double* m, int j, const double* const* mask, Lanes& sum) {
    const Lanes a = load(mask[0] + j), b = load(mask[1] + j);
    const Lanes c = load(mask[2] + j), d = load(mask[3] + j);
    const Lanes ab_even = __builtin_shufflevector(a, b, 0, 4, 2, 6);
    const Lanes ab_odd = __builtin_shufflevector(a, b, 1, 5, 3, 7);
    const Lanes cd_even = __builtin_shufflevector(c, d, 0, 4, 2, 6);
    const Lanes cd_odd = __builtin_shufflevector(c, d, 1, 5, 3, 7);
    sum += magnitude(m[0] - __builtin_shufflevector(ab_even, cd_even, 0, 1, 4, 5));
    sum += magnitude(m[1] - __builtin_shufflevector(ab_odd, cd_odd, 0, 1, 4, 5));
    sum += magnitude(m[2] - __builtin_shufflevector(ab_even, cd_even, 2, 3, 6, 7));
    sum += magnitude(m[3] - __builtin_shufflevector(ab_odd, cd_odd, 2, 3, 6, 7));
}

// Sums Groups x 4 masks' absolute differences over [start, end), one lane group of four
// masks per sum. Every sum is a chain of dependent additions; two groups in the same loop
// keep two chains in flight, so the adder does not wait on one.
template <int Groups>
SPECLIGHT_INLINE void group_sums(const double* measured, int start, int end,
                                 const double* const* mask, Lanes (&sum)[Groups]) {
    for (int g = 0; g < Groups; ++g) sum[g] = Lanes{0.0, 0.0, 0.0, 0.0};
    int j = start;
    for (; j + 4 <= end; j += 4) {
        const double* m = measured + (j - start);
        for (int g = 0; g < Groups; ++g) add_block(m, j, mask + 4 * g, sum[g]);
    }
    for (; j < end; ++j) {
        for (int g = 0; g < Groups; ++g) {
            const double* const* q = mask + 4 * g;
            const Lanes at = {q[0][j], q[1][j], q[2][j], q[3][j]};
            sum[g] += magnitude(measured[j - start] - at);
        }
    }
}

SPECLIGHT_VECTOR_CLONES
void distances_of(const double* measured, int start, int end, double* const* data, int count,
                  double divisor, double* distances) {
    int i = 0;
    // Eight masks per pass: two independent chains of additions keep the adder busy.
    for (; i + 8 <= count; i += 8) {
        Lanes sums[2];
        group_sums<2>(measured, start, end, data + i, sums);
        for (int lane = 0; lane < 4; ++lane) {
            distances[i + lane] = sums[0][lane] / divisor;
            distances[i + 4 + lane] = sums[1][lane] / divisor;
        }
    }
    for (; i < count; i += 4) {
        // A short last group repeats its first mask in the unused lanes; those sums are
        // dropped.
        const double* group[4];
        for (int lane = 0; lane < 4; ++lane) group[lane] = data[i + lane < count ? i + lane : i];
        Lanes sums[1];
        group_sums<1>(measured, start, end, group, sums);
        for (int lane = 0; lane < 4 && i + lane < count; ++lane) {
            distances[i + lane] = sums[0][lane] / divisor;
        }
    }
}

}  // namespace

void mask_distances(const double* measured, uint16_t start, uint16_t end, double* const* data,
                    uint16_t mask_count, double divisor, double* distances) {
    distances_of(measured, start, end, data, mask_count, divisor, distances);
}

}  // namespace speclight::masks
