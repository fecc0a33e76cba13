#include "calibration/reading_measurement.h"

#include "common/tool_error.h"

namespace speclight::host {
namespace {

uint8_t gain_code_of(const CountReading& reading) {
    return static_cast<uint8_t>(reading.exposure.gain_code);
}

void require(const LibraryOutcome& outcome) {
    if (!outcome.ok()) throw ToolError(outcome.reason());
}

}  // namespace

SampleMeasurement measure_reading(const LoadedCalibration& calibration,
                                  const CountReading& reading) {
    SampleMeasurement m;
    require(
        calibration.measure(calibration.positions_of(reading.counts), gain_code_of(reading), m));
    return m;
}

ChannelValues channel_values_of(const LoadedCalibration& calibration, const CountReading& reading) {
    ChannelValues values{};
    require(calibration.channel_values(calibration.positions_of(reading.counts),
                                       gain_code_of(reading), values));
    return values;
}

Spectrum reconstruction_of(const LoadedCalibration& calibration, const CountReading& reading) {
    Spectrum spectrum{};
    require(calibration.reconstruct(calibration.positions_of(reading.counts), gain_code_of(reading),
                                    spectrum));
    return spectrum;
}

}  // namespace speclight::host
