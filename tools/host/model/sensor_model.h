// The modelled AS7341: the spectral responsivity of its ten channels (from
// data/sensor/as7341_responsivity.csv or a measured replacement in the same format), and
// how a spectral irradiance becomes the counts the sensor reports.
//
//   mean count = kCountsPerWattStep × gain × steps × Σ responsivity(λ) E(λ) × 1 nm
//
// E in W/m²/nm over 380..1000 nm, gain the analogue gain factor of the gain code (0.5× for
// code 0, doubling up to 512× for code 10), steps = (ATIME + 1)(ASTEP + 1) integration
// steps of 2.78 µs. The count is rounded to the nearest whole number (or drawn with shot
// noise around the mean) and saturates at the ADC full scale min(65535, steps).
#ifndef SPECLIGHT_HOST_SENSOR_MODEL_H
#define SPECLIGHT_HOST_SENSOR_MODEL_H

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "io/spectrum_file.h"

namespace speclight::host {

// Counts per (W/m² of responsivity-weighted irradiance) per unit gain per integration
// step. With it, 500 lx of D65 at gain code 9 (256×) and ATIME 29, ASTEP 599 (50 ms)
// gives about 300 (F1) to 1100 (F8) counts on the filtered channels and 2000 on Clear.
constexpr double kCountsPerWattStep = 1.0e-3;

// The sensor's gain codes and register ranges.
constexpr int kMaxGainCode = 10;
constexpr int kMaxAtime = 255;
constexpr int kMaxAstep = 65535;

struct SensorModel {
    std::string source;                                       // file it was read from
    std::array<Spectrum, SPEC_CHANNEL_COUNT> responsivity{};  // by channel identity
};

// Reads a responsivity CSV: a wavelength_nm column with every nanometre from 380 to 1000
// and one column per channel named F1..F8, NIR, Clear (in any order). Throws ToolError.
SensorModel load_sensor_model(const std::string& path);

struct Exposure {
    int gain_code = 0;  // 0..10
    int atime = 0;      // 0..255
    int astep = 0;      // 0..65535
};

// Throws ToolError when a register value is outside the sensor's range.
void check_exposure(const Exposure& exposure);

double gain_factor(int gain_code);                 // 0.5 × 2^code
uint32_t full_scale_counts(int atime, int astep);  // min(65535, steps)
uint64_t integration_steps(int atime, int astep);  // (ATIME + 1)(ASTEP + 1)

using ChannelCounts = std::array<uint32_t, SPEC_CHANNEL_COUNT>;  // by channel identity

// Shot noise: each count drawn from a Poisson distribution around its mean (exactly below a
// mean of 50, by the normal approximation above). The generator and the draws are written
// out here, not taken from <random>'s distributions, so that a seed gives the same counts
// with every standard library.
class ShotNoise {
  public:
    explicit ShotNoise(uint64_t seed) : engine_(seed) {}
    uint64_t draw(double mean);

  private:
    double uniform();  // in (0, 1)
    std::mt19937_64 engine_;
};

// Mean counts before rounding and saturation, by channel identity.
std::array<double, SPEC_CHANNEL_COUNT> mean_counts(const SensorModel& model,
                                                   const Spectrum& irradiance,
                                                   const Exposure& exposure);

// The counts the sensor reports: rounded (or drawn with `noise` when it is not null) and
// saturated at full scale, by channel identity.
ChannelCounts simulate_counts(const SensorModel& model, const Spectrum& irradiance,
                              const Exposure& exposure, ShotNoise* noise);

// What an automatic gain control would choose: the highest gain code whose largest mean
// count stays within 80 % of full scale (code 0 when even that one does not).
int auto_gain_code(const SensorModel& model, const Spectrum& irradiance, int atime, int astep);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_SENSOR_MODEL_H
