#include "masks/distance_kernel.h"

#include "vector/vector_lanes.h"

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

// Where a pass reads the measured differences from. A plain pass reads them from
// `measured`; the first pass of a measurement makes them from the spectrum as it goes,
// measured[j] = (spectrum[j] - spectrum[j + 1]) / denominator, and leaves them in
// `measured` for the passes after it. Their divisions then run while the adder waits on
// the chains of sums.
struct Differences {
    const double* measured;
    double* made = nullptr;  // where a making pass leaves them: `measured` itself
    const double* spectrum = nullptr;
    double denominator = 0.0;
};

// Sums Groups x 4 masks' absolute differences over [start, end), one lane group of four
// masks per sum. Every sum is a chain of dependent additions; two groups in the same loop
// keep two chains in flight, so the adder does not wait on one. A pass that makes the
// differences starts at 0.
template <int Groups, bool kMakeDifferences>
SPECLIGHT_INLINE void group_sums(const Differences& differences, int start, int end,
                                 const double* const* mask, Lanes (&sum)[Groups]) {
    const double* const measured = differences.measured;
    double* const made = differences.made;
    const double* const spectrum = differences.spectrum;
    for (int g = 0; g < Groups; ++g) sum[g] = Lanes{0.0, 0.0, 0.0, 0.0};
    // A making pass makes each block of differences one block ahead and reads it back from
    // memory: a read from memory fills every lane without a shuffle, and the transposition
    // already keeps the lane-crossing shuffles busy.
    const auto make_block = [&](int at) {
        lanes::store(made + at,
                     (load(spectrum + at) - load(spectrum + at + 1)) / differences.denominator);
    };
    int j = start;
    if (kMakeDifferences && j + 4 <= end) make_block(j);
    for (; j + 4 <= end; j += 4) {
        if (kMakeDifferences && j + 8 <= end) make_block(j + 4);
        const double* m = measured + (j - start);
        for (int g = 0; g < Groups; ++g) add_block(m, j, mask + 4 * g, sum[g]);
    }
    for (; j < end; ++j) {
        if (kMakeDifferences) {
            made[j] = (spectrum[j] - spectrum[j + 1]) / differences.denominator;
        }
        for (int g = 0; g < Groups; ++g) {
            const double* const* q = mask + 4 * g;
            const Lanes at = {q[0][j], q[1][j], q[2][j], q[3][j]};
            sum[g] += magnitude(measured[j - start] - at);
        }
    }
}

// One pass over up to Groups x 4 masks from data[first]; the lanes past the last mask
// repeat mask `first` and their sums are dropped.
template <int Groups, bool kMakeDifferences>
SPECLIGHT_INLINE void pass(const Differences& differences, int start, int end, double* const* data,
                           int first, int count, double divisor, double* distances) {
    const double* group[4 * Groups];
    for (int n = 0; n < 4 * Groups; ++n) {
        group[n] = data[first + n < count ? first + n : first];
    }
    Lanes sums[Groups];
    group_sums<Groups, kMakeDifferences>(differences, start, end, group, sums);
    for (int n = 0; n < 4 * Groups && first + n < count; ++n) {
        distances[first + n] = sums[n / 4][n % 4] / divisor;
    }
}

// Eight masks per pass (two chains in flight), four in a last pass of four or fewer. Only
// the first pass makes the differences.
template <bool kMakeDifferences>
SPECLIGHT_INLINE void all_passes(const Differences& differences, int start, int end,
                                 double* const* data, int count, double divisor,
                                 double* distances) {
    if (count <= 0) return;
    int first = 0;
    if (count - first > 4) {
        pass<2, kMakeDifferences>(differences, start, end, data, first, count, divisor, distances);
    } else {
        pass<1, kMakeDifferences>(differences, start, end, data, first, count, divisor, distances);
    }
    for (first = 8; first < count; first += 8) {
        if (count - first > 4) {
            pass<2, false>(differences, start, end, data, first, count, divisor, distances);
        } else {
            pass<1, false>(differences, start, end, data, first, count, divisor, distances);
        }
    }
}

SPECLIGHT_VECTOR_CLONES
void distances_of(const double* measured, int start, int end, double* const* data, int count,
                  double divisor, double* distances) {
    const Differences given = {measured};
    all_passes<false>(given, start, end, data, count, divisor, distances);
}

SPECLIGHT_VECTOR_CLONES
void distances_from_spectrum(const double* spectrum, double denominator, int end, double* measured,
                             double* const* data, int count, double divisor, double* distances) {
    const Differences made = {measured, measured, spectrum, denominator};
    all_passes<true>(made, 0, end, data, count, divisor, distances);
}

}  // namespace

void mask_distances(const double* measured, uint16_t start, uint16_t end, double* const* data,
                    uint16_t mask_count, double divisor, double* distances) {
    distances_of(measured, start, end, data, mask_count, divisor, distances);
}

void mask_distances_from_spectrum(const double* spectrum, double denominator, uint16_t end,
                                  double* measured, double* const* data, uint16_t mask_count,
                                  double divisor, double* distances) {
    distances_from_spectrum(spectrum, denominator, end, measured, data, mask_count, divisor,
                            distances);
}

}  // namespace speclight::masks
