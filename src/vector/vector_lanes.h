// Four doubles side by side, for the kernels that compute several wavelengths or several
// masks at once. Each lane performs the scalar operations in the scalar order, so a kernel
// gives the bits of its plain loop on every target. Where the target has no 256-bit
// vectors (x86-64 without AVX, arm64) the compiler splits a vector into 128-bit halves.
#ifndef SPECLIGHT_VECTOR_VECTOR_LANES_H
#define SPECLIGHT_VECTOR_VECTOR_LANES_H

#include <cstdint>
#include <cstring>

// The helpers pass 32-byte vectors; they are always inlined into the kernels, so no call
// ever crosses the ABI that GCC warns about.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace speclight::lanes {

typedef double Pair __attribute__((vector_size(2 * sizeof(double))));
typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));
typedef uint64_t Bits __attribute__((vector_size(4 * sizeof(uint64_t))));
constexpr int kLanes = 4;

#define SPECLIGHT_INLINE __attribute__((always_inline)) inline

// On x86-64 hosts a kernel is built twice, for AVX2 and for the baseline, and the loader
// picks one; the bits are the same, only the speed differs. (Android and clang builds use
// the baseline; arm64 has its 128-bit vectors in every core.) ThreadSanitizer builds use
// the baseline too: the loader runs the choosing function (an ifunc resolver) before the
// sanitizer's runtime is up, and its instrumented code then crashes the program at start.
#if defined(__x86_64__) && !defined(__ANDROID__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define SPECLIGHT_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SPECLIGHT_VECTOR_CLONES
#endif

SPECLIGHT_INLINE Pair load_pair(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

SPECLIGHT_INLINE Lanes load(const double* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

SPECLIGHT_INLINE void store(double* p, const Lanes& v) {
    std::memcpy(p, &v, sizeof v);
}

// |x| lane by lane: clearing the sign bit is exactly what fabs does.
SPECLIGHT_INLINE Lanes magnitude(const Lanes& x) {
    constexpr uint64_t kAllButSign = ~(uint64_t{1} << 63);
    return (Lanes)((Bits)x & Bits{kAllButSign, kAllButSign, kAllButSign, kAllButSign});
}

}  // namespace speclight::lanes

#endif  // SPECLIGHT_VECTOR_VECTOR_LANES_H
