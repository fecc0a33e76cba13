// Conversions between the AS7341's integration registers and milliseconds. The sensor
// integrates for (ATIME + 1) x (ASTEP + 1) steps of 2.78 us.
#include "speclight.h"

namespace {

constexpr double kStepMicroseconds = 2.78;
constexpr uint16_t kFixedAstep = 499;            // one ATIME step then lasts 1.39 ms
constexpr uint64_t kStepsPerMillionMs = 720000;  // 0.72 ATIME steps per millisecond

}  // namespace

extern "C" double spec_calculate_integration_time_ms(uint8_t atime, uint16_t astep) {
    const uint32_t steps = (uint32_t{atime} + 1u) * (uint32_t{astep} + 1u);
    return (static_cast<double>(steps) * kStepMicroseconds) / 1000.0;
}

extern "C" void spec_calc_atime_astep_from_intTimeMs(uint32_t int_time_ms, uint8_t* atime,
                                                     uint16_t* astep) {
    // Rounds down, never to nearest. A request outside what ASTEP 499 can reach (1.39 ms
    // to 355.84 ms) is clamped to the nearest end: a too-short request must not wrap
    // round to the longest integration, nor a long one to a short integration. The
    // product is formed in 64 bits so that it never wraps either.
    const uint64_t steps = (uint64_t{int_time_ms} * kStepsPerMillionMs) / 1000000u;
    uint8_t register_value = 0;
    if (steps > 256u) {
        register_value = 255;
    } else if (steps > 0u) {
        register_value = static_cast<uint8_t>(steps - 1u);
    }
    if (atime != nullptr) *atime = register_value;
    if (astep != nullptr) *astep = kFixedAstep;
}
