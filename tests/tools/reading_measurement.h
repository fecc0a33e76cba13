// The loaded calibration's measurements of a reading with counts by channel identity (as
// the training and samples files hold them), for tests that expect the library to accept
// the sample: a refusal fails the test with the library's reason.
#ifndef SPECLIGHT_TESTS_TOOLS_READING_MEASUREMENT_H
#define SPECLIGHT_TESTS_TOOLS_READING_MEASUREMENT_H

#include <gtest/gtest.h>

#include "calibration/loaded_calibration.h"
#include "io/count_files.h"

namespace speclight::host::test {

inline uint8_t gain_code_of(const CountReading& reading) {
    return static_cast<uint8_t>(reading.exposure.gain_code);
}

inline SampleMeasurement measure_reading(const LoadedCalibration& calibration,
                                         const CountReading& reading) {
    SampleMeasurement m;
    const LibraryOutcome outcome =
        calibration.measure(calibration.positions_of(reading.counts), gain_code_of(reading), m);
    EXPECT_TRUE(outcome.ok()) << outcome.reason();
    return m;
}

inline ChannelValues channel_values_of(const LoadedCalibration& calibration,
                                       const CountReading& reading) {
    ChannelValues values{};
    const LibraryOutcome outcome = calibration.channel_values(
        calibration.positions_of(reading.counts), gain_code_of(reading), values);
    EXPECT_TRUE(outcome.ok()) << outcome.reason();
    return values;
}

inline Spectrum reconstruction_of(const LoadedCalibration& calibration,
                                  const CountReading& reading) {
    Spectrum spectrum{};
    const LibraryOutcome outcome = calibration.reconstruct(calibration.positions_of(reading.counts),
                                                           gain_code_of(reading), spectrum);
    EXPECT_TRUE(outcome.ok()) << outcome.reason();
    return spectrum;
}

}  // namespace speclight::host::test

#endif  // SPECLIGHT_TESTS_TOOLS_READING_MEASUREMENT_H
