/*
 * Measures single count readings with a loaded calibration for callers that want a value or an
 * exception. Each function puts the reading's counts, given by channel identity, into the
 * calibration's positions, passes the reading's own gain code and turns a refusal by the library
 * into a ToolError.
 */
#include "calibration/reading_measurement.h"

#include <string>

#include "common/tool_error.h"

namespace speclight::host {
namespace {

// The record's gain code is 8 bits wide, so the reading's must lie in 0..255; 256 would become 0.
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
    // measure leaves `m` untouched when it refuses, but require then throws, so the empty default
    // never reaches the caller.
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

// Computes colour values with another white balance and other lux coefficients than the
// calibration's, without building a new calibration; channel values and matrix still come from the
// loaded one. The white balance goes by channel position, like the values it is applied to.
int32_t colour_values_with(const LoadedCalibration& calibration, const CountReading& reading,
                           const std::array<double, SPEC_CHANNEL_COUNT>& white_balance,
                           const double lux_corr_coeff[4], spec_color_space_values_t& colour) {
    const ChannelValues values = channel_values_of(calibration, reading);
    Spectrum spectrum{};
    const int32_t result =
        spec_calculate_spectrum(calibration.param().calibration_matrix, white_balance.data(),
                                values.data(), spectrum.data());
    if (result != SPEC_OK) {
        throw ToolError("spec_calculate_spectrum refused a reading: result " +
                        std::to_string(result));
    }
    // A refusal of this last step is returned as its code, where the earlier ones throw, so the
    // caller must check for SPEC_OK before using `colour`.
    return spec_calculate_color_space_values(spectrum.data(), lux_corr_coeff, &colour);
}

}  // namespace speclight::host
