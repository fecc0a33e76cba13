// A loaded calibration applied to a reading whose counts are by channel identity (as the
// training, samples and reference-count files hold them) with the exposure they were
// taken at: for fit, evaluate, trim and the report, which expect the library to accept
// every sample they were given, so a refusal is a fault (ToolError with the library's
// reason) rather than an outcome.
#ifndef SPECLIGHT_HOST_READING_MEASUREMENT_H
#define SPECLIGHT_HOST_READING_MEASUREMENT_H

#include "calibration/loaded_calibration.h"
#include "io/count_columns.h"

namespace speclight::host {

SampleMeasurement measure_reading(const LoadedCalibration& calibration,
                                  const CountReading& reading);
ChannelValues channel_values_of(const LoadedCalibration& calibration, const CountReading& reading);
Spectrum reconstruction_of(const LoadedCalibration& calibration, const CountReading& reading);

// The colour values of the reading as the calibration measures it with other white-balance
// factors and illuminance coefficients (by channel position; the matrix and the crosstalk
// coefficients its own): what a copy of it trimmed to those values would give. Returns the
// result code of spec_calculate_color_space_values (SPEC_OK, or a refusal of a spectrum
// that has no positive mean, for instance); a refusal of the reconstruction itself is a
// ToolError, as above.
int32_t colour_values_with(const LoadedCalibration& calibration, const CountReading& reading,
                           const std::array<double, SPEC_CHANNEL_COUNT>& white_balance,
                           const double lux_corr_coeff[4], spec_color_space_values_t& colour);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_READING_MEASUREMENT_H
