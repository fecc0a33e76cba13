// The 621-point spectrum as a weighted sum of the ten corrected channel values.
#include "spectrum/reconstruction.h"

#include <cstdint>
#include <cstring>

#include "speclight.h"

// The helpers below pass 32-byte vectors; they are always inlined into the kernel, so no
// call ever crosses the ABI that GCC warns about.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace speclight::spectrum {
namespace {

// Four wavelengths side by side. Where the target has no 256-bit vectors (x86-64 without
// AVX, arm64) the compiler splits each into two 128-bit halves. Every lane performs the
// scalar operations in the scalar order, so the bits are those of the plain loop.
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));
typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));
typedef int64_t Indexes __attribute__((vector_size(4 * sizeof(int64_t))));
constexpr int kLanes = 4;
constexpr int kStride = SPEC_CHANNEL_COUNT;

#if defined(__x86_64__) && !defined(__ANDROID__) && defined(__GNUC__) && !defined(__clang__)
#define SPECLIGHT_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SPECLIGHT_VECTOR_CLONES
#endif

__attribute__((always_inline)) inline Pair load_pair(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Adds channels i and i + 1 of four consecutive rows (row 0 at `row`) to `sum`. The rows'
// entries are read as pairs and interleaved into one lane per row.
__attribute__((always_inline)) inline void add_two_channels(const double* row, int i,
                                                            const double* values,
                                                            const double* white, Lanes& sum) {
    const Lanes rows02 =
        __builtin_shufflevector(load_pair(row + i), load_pair(row + 2 * kStride + i), 0, 1, 2, 3);
    const Lanes rows13 = __builtin_shufflevector(load_pair(row + kStride + i),
                                                 load_pair(row + 3 * kStride + i), 0, 1, 2, 3);
    const Lanes channel_i = __builtin_shuffle(rows02, rows13, Indexes{0, 4, 2, 6});
    const Lanes channel_next = __builtin_shuffle(rows02, rows13, Indexes{1, 5, 3, 7});
    sum += (channel_i * values[i]) * white[i];
    sum += (channel_next * values[i + 1]) * white[i + 1];
}

void reconstruct_row(const double* row, const double* values, const double* white, double* out) {
    double sum = 0.0;
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) sum += (row[i] * values[i]) * white[i];
    *out = sum;
}

SPECLIGHT_VECTOR_CLONES
void reconstruct(const double* matrix, const double* white, const double* values, double* spectrum,
                 int rows) {
    int k = 0;
    // Eight rows per pass in two independent sums, so the adder never waits on one chain.
    for (; k + 2 * kLanes <= rows; k += 2 * kLanes) {
        const double* row = matrix + k * kStride;
        Lanes low = {0.0, 0.0, 0.0, 0.0};
        Lanes high = {0.0, 0.0, 0.0, 0.0};
        for (int i = 0; i < SPEC_CHANNEL_COUNT; i += 2) {
            add_two_channels(row, i, values, white, low);
            add_two_channels(row + kLanes * kStride, i, values, white, high);
        }
        std::memcpy(spectrum + k, &low, sizeof low);
        std::memcpy(spectrum + k + kLanes, &high, sizeof high);
    }
    for (; k < rows; ++k) reconstruct_row(matrix + k * kStride, values, white, spectrum + k);
}

}  // namespace

void reconstruct_rows(const double* calibration_matrix, const double* white_balance_data,
                      const double* channel_values, double* spectrum, int rows) {
    reconstruct(calibration_matrix, white_balance_data, channel_values, spectrum, rows);
}

}  // namespace speclight::spectrum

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
