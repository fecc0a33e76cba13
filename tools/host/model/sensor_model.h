// The modelled AS7341: the spectral responsivity of its ten channels (from
// data/sensor/as7341_responsivity.csv or a measured replacement in the same format), the
// channel parameters beside it (as7341_channels.csv: dark offset, read noise, unit-to-unit
// spreads), an optional cover window in front, and how a spectral irradiance becomes the
// counts the sensor reports.
//
//   mean count = kCountsPerWattStep × gain × steps × Σ responsivity(λ) E(λ) × 1 nm
//
// E in W/m²/nm over 380..1000 nm, gain the analogue gain factor of the gain code (0.5× for
// code 0, doubling up to 512× for code 10), steps = (ATIME + 1)(ASTEP + 1) integration
// steps of 2.78 µs. Without noise the count is the mean rounded to the nearest whole
// number: the averaged, dark-subtracted reading a calibration lab takes. With noise it is
// one raw reading: shot noise around the mean, plus the channel's dark offset, plus
// Gaussian read noise, rounded, at least 0. Either saturates at the ADC full scale
// min(kSensorFullScale, steps) (io/exposure.h).
#ifndef SPECLIGHT_HOST_SENSOR_MODEL_H
#define SPECLIGHT_HOST_SENSOR_MODEL_H

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/output_file.h"
#include "io/exposure.h"
#include "io/spectrum_file.h"

namespace speclight::host {

// Counts per (W/m² of responsivity-weighted irradiance) per unit gain per integration
// step. With it, 500 lx of D65 at gain code 9 (256×) and ATIME 29, ASTEP 599 (50 ms)
// gives about 300 (F1) to 1100 (F8) counts on the filtered channels and 2000 on Clear.
constexpr double kCountsPerWattStep = 1.0e-3;

// What the model knows of each channel besides its responsivity.
struct ChannelParameters {
    double dark_counts = 0.0;        // offset of every raw reading, counts
    double read_noise_counts = 0.0;  // Gaussian, counts RMS
    // Unit-to-unit spreads, one standard deviation.
    double peak_sigma_nm = 0.0;      // shift of the filter curve
    double width_sigma = 0.0;        // relative scale of its width (0.03 = 3 %)
    double sensitivity_sigma = 0.0;  // relative scale of the whole response
};

struct SensorModel {
    std::string source;                                       // file it was read from
    std::array<Spectrum, SPEC_CHANNEL_COUNT> responsivity{};  // by channel identity
    std::string parameters_source;  // the channel parameters' file; empty: none (all 0)
    std::array<ChannelParameters, SPEC_CHANNEL_COUNT> channels{};  // by channel identity
    std::string window_source;                                     // empty: no window
    std::optional<uint64_t> unit_seed;                             // empty: the nominal unit
};

// Reads a responsivity CSV: a wavelength_nm column with every nanometre from 380 to 1000
// and one column per channel named F1..F8, NIR, Clear (in any order); and the channel
// parameters beside it (sensor_parameters_path) when that file exists. Throws ToolError.
SensorModel load_sensor_model(const std::string& path);

// The channel parameters' file of a responsivity file: the name without ".csv" and without
// a trailing "_responsivity", then "_channels.csv" (as7341_responsivity.csv ->
// as7341_channels.csv).
std::string sensor_parameters_path(const std::string& responsivity_path);

// The files `model` was read from (responsivity, channel parameters, window), under the
// names of the inputs that choose them (as the caller's users know them), for
// refuse_output_over_input.
std::vector<NamedInput> sensor_model_inputs(const SensorModel& model,
                                            const std::string& sensor_name,
                                            const std::string& window_name);

// Reads a channel parameters CSV: `channel` (F1..F8, NIR, Clear, each once),
// `dark_counts`, `read_noise_counts`, `peak_sigma_nm`, `width_sigma_percent`,
// `sensitivity_sigma_percent`, all >= 0 (the spreads below 10 nm and 10 %). Throws
// ToolError naming file, line and field.
std::array<ChannelParameters, SPEC_CHANNEL_COUNT> load_channel_parameters(const std::string& path);

// A cover window's transmission: a CSV of wavelength (nm) and transmission (0..1), header
// row optional, every nanometre from 380 to 1000 nm. Throws ToolError naming file, line
// and field.
Spectrum load_window(const std::string& path);

// The model seen through a window: every responsivity times the transmission.
void apply_window(SensorModel& model, const Spectrum& transmission, const std::string& source);

// One unit's deviations from the nominal, by channel identity.
struct UnitVariation {
    std::array<double, SPEC_CHANNEL_COUNT> peak_shift_nm{};
    std::array<double, SPEC_CHANNEL_COUNT> width_scale{};
    std::array<double, SPEC_CHANNEL_COUNT> sensitivity_scale{};
};

// Draws the unit of `seed` with the model's spreads: per channel in identity order (F1..F8,
// NIR, Clear) three standard normal values z_peak, z_width, z_sensitivity, and then
//   shift = peak_sigma × z_peak, width scale = 1 + width_sigma × z_width,
//   sensitivity scale = 1 + sensitivity_sigma × z_sensitivity.
// The normal values come from std::mt19937_64 (its output is fixed by the C++ standard)
// through Box-Muller written out here, so a seed draws the same unit with every standard
// library. Throws ToolError when the model has no channel parameters.
UnitVariation draw_unit(const SensorModel& model, uint64_t seed);

// The responsivity of a unit: each nominal curve R shifted and stretched about the
// wavelength c of its maximum and scaled,
//   R_unit(λ) = sensitivity scale × R(c + (λ − c − shift) / width scale),
// R interpolated linearly between nanometres and held at its end values beyond 380 and
// 1000 nm. The whole curve moves, its near-infrared leak band with it.
Spectrum unit_responsivity(const Spectrum& nominal, double peak_shift_nm, double width_scale,
                           double sensitivity_scale);
void apply_unit(SensorModel& model, const UnitVariation& unit);

// The model the generators use: the responsivity file (empty: the bundled model), the
// window in front when `window_path` is not empty, the unit of `unit_seed` when given
// (the unit's filters vary; the window is the same for every unit).
SensorModel make_sensor_model(const std::string& sensor_path, const std::string& window_path,
                              std::optional<uint64_t> unit_seed);

// "as7341_responsivity.csv", then ", window FILE" and ", unit seed N" when they apply (file
// names without their folders), for notes in generated files.
std::string describe_sensor_model(const SensorModel& model);

// The sensor's noise: shot noise, each count drawn from a Poisson distribution around its
// mean (exactly below a mean of 50, by the normal approximation above), and standard
// normal values for the read noise. The generator and the draws are written out here, not
// taken from <random>'s distributions, so that a seed gives the same counts with every
// standard library.
class ShotNoise {
  public:
    explicit ShotNoise(uint64_t seed) : engine_(seed) {}
    uint64_t draw(double mean);
    double standard_normal();  // Box-Muller, one value from two uniforms

  private:
    double uniform();  // in (0, 1)
    std::mt19937_64 engine_;
};

// Mean counts before rounding and saturation, by channel identity.
std::array<double, SPEC_CHANNEL_COUNT> mean_counts(const SensorModel& model,
                                                   const Spectrum& irradiance,
                                                   const Exposure& exposure);

// The counts the sensor reports, by channel identity: the means rounded, or, when `noise`
// is not null, one raw reading (shot noise, dark offset and read noise); saturated at full
// scale. Throws ToolError when a mean is not a finite number.
ChannelCounts simulate_counts(const SensorModel& model, const Spectrum& irradiance,
                              const Exposure& exposure, ShotNoise* noise);

// What an automatic gain control would choose: the highest gain code whose largest mean
// count stays within 80 % of full scale (code 0 when even that one does not).
int auto_gain_code(const SensorModel& model, const Spectrum& irradiance, int atime, int astep);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_SENSOR_MODEL_H
