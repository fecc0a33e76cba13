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

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_READING_MEASUREMENT_H
