// The sensor's exposure registers and what follows from them alone: the gain code and its
// analogue gain, ATIME and ASTEP and the integration steps they make, the ADC's full scale.
// Every reader of counts, the sensor model, the command line's options and the Python
// package take the registers' ranges from here.
#ifndef SPECLIGHT_HOST_EXPOSURE_H
#define SPECLIGHT_HOST_EXPOSURE_H

#include <array>
#include <cstdint>

#include "speclight.h"

namespace speclight::host {

// The sensor's gain codes and register ranges.
constexpr int kMaxGainCode = 10;
constexpr int kMaxAtime = 255;
constexpr int kMaxAstep = 65535;

// The most a channel of the sensor reports (its 16-bit data registers). The library takes
// any 32-bit count, and so does every reader of the tool; a file that holds a count above
// this gets one warning (full_scale_warning), however many it holds.
constexpr uint32_t kSensorFullScale = 65535;

// The integration time of the bundled example: ATIME 100, ASTEP 999 (the sensor's default
// step of 2.78 ms), 101000 steps of 2.78 µs (280.78 ms), full scale 65535 counts.
constexpr int kExampleAtime = 100;
constexpr int kExampleAstep = 999;

struct Exposure {
    int gain_code = 0;  // 0..kMaxGainCode
    int atime = 0;      // 0..kMaxAtime
    int astep = 0;      // 0..kMaxAstep
};

// Throws ToolError when a register value is outside the sensor's range.
void check_exposure(const Exposure& exposure);

double gain_factor(int gain_code);                 // 0.5 × 2^code
uint32_t full_scale_counts(int atime, int astep);  // min(kSensorFullScale, steps)
uint64_t integration_steps(int atime, int astep);  // (ATIME + 1)(ASTEP + 1)

using ChannelCounts = std::array<uint32_t, SPEC_CHANNEL_COUNT>;  // by channel identity

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_EXPOSURE_H
