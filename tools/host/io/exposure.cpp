/*
 * Turns the gain, ATIME and ASTEP registers into a gain factor, a number of steps and a full
 * scale. The three calculations check no range, so their results hold only for values that
 * check_exposure accepts.
 */
#include "io/exposure.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/tool_error.h"

namespace speclight::host {

void check_exposure(const Exposure& exposure) {
    if (exposure.gain_code < 0 || exposure.gain_code > kMaxGainCode) {
        throw ToolError("gain code " + std::to_string(exposure.gain_code) +
                        " is outside the sensor's 0.." + std::to_string(kMaxGainCode) +
                        " (0.5x..512x)");
    }
    if (exposure.atime < 0 || exposure.atime > kMaxAtime) {
        throw ToolError("ATIME " + std::to_string(exposure.atime) + " is outside 0.." +
                        std::to_string(kMaxAtime));
    }
    if (exposure.astep < 0 || exposure.astep > kMaxAstep) {
        throw ToolError("ASTEP " + std::to_string(exposure.astep) + " is outside 0.." +
                        std::to_string(kMaxAstep));
    }
}

double gain_factor(int gain_code) {
    return std::ldexp(0.5, gain_code);
}

// The factors are widened before they are multiplied; at the ends of the ranges 256 × 65536 gives
// 16777216 steps.
uint64_t integration_steps(int atime, int astep) {
    return static_cast<uint64_t>(atime + 1) * static_cast<uint64_t>(astep + 1);
}

// ATIME 0, ASTEP 999 gives 1000 counts; ATIME 100, ASTEP 999 makes 101000 steps, capped at 65535.
uint32_t full_scale_counts(int atime, int astep) {
    return static_cast<uint32_t>(
        std::min<uint64_t>(kSensorFullScale, integration_steps(atime, astep)));
}

}  // namespace speclight::host
