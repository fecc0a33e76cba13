// What several tests of the host tools share: the bundled example calibration, the
// message of a thrown ToolError, and training data that a matrix reproduces exactly.
#ifndef SPECLIGHT_TESTS_TOOLS_TOOL_TEST_SUPPORT_H
#define SPECLIGHT_TESTS_TOOLS_TOOL_TEST_SUPPORT_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/fit.h"
#include "calibration/loaded_calibration.h"
#include "calibration/reading_measurement.h"
#include "common/channel_order.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/spectrum_file.h"
#include "model/light_sources.h"

namespace speclight::host::test {

// The spectrum text of illuminant A (a Planckian radiator at 2856 K) measured only to
// 780 nm, where it is at its brightest: a lamp cut short by a visible-range instrument.
inline std::string illuminant_a_to_780_text() {
    std::string text = "wavelength_nm,value\n";
    const Spectrum a = planck_spectrum(2856.0);
    for (int nm = kFirstNm; nm <= kLastVisibleNm; ++nm) {
        text += std::to_string(nm) + "," + format_double(a[nm - kFirstNm], 9) + "\n";
    }
    return text;
}

// The example calibration, relative to the source tree (source_path in cli_runner.h).
inline const std::string kExampleCalibration = "data/calibration/AS7341_example.xml";

// The message of the ToolError that `action` throws, or "" when it throws none.
template <typename Action>
std::string error_of(Action action) {
    try {
        action();
    } catch (const ToolError& error) {
        return error.what();
    }
    return "";
}

// A matrix that the spectra of exact_training are made from: smooth, different for every
// channel.
inline double true_matrix(int k, int i) {
    return 1e-3 * (1.0 + 0.5 * std::sin(0.01 * k * (i + 1) + i)) * (i == 9 ? 0.1 : 1.0);
}

// A calibration that changes nothing on the way to the channel values (white balance and
// scaling 1, no crosstalk, a zero matrix): for reading what the library makes of counts.
inline Calibration neutral_calibration() {
    Calibration neutral;
    neutral.channel_config = default_channel_order();
    neutral.white_balance_data.fill(1.0f);
    neutral.spec_value_scaling.fill(1.0f);
    neutral.calibration_matrix.assign(SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT, 0.0f);
    return neutral;
}

// Training samples of pseudo-random counts at several gains whose spectra are exactly
// the true matrix times the channel values the library derives from their counts: an
// unpenalised fit reproduces them, held-out ones included.
inline std::vector<ReferenceSample> exact_training(int count) {
    std::vector<ReferenceSample> samples;
    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % 30000u + 500u;
    };
    const LoadedCalibration sensor(neutral_calibration());
    for (int j = 0; j < count; ++j) {
        ReferenceSample sample;
        sample.name = "s" + std::to_string(j);
        CountReading reading;
        reading.exposure = {4 + j % 5, 100, 999};
        for (uint32_t& c : reading.counts) c = next();
        const auto values = channel_values_of(sensor, reading);
        for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
            double s = 0.0;
            for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) s += true_matrix(k, i) * values[i];
            sample.spectrum[k] = s;
        }
        sample.reading = reading;
        samples.push_back(sample);
    }
    return samples;
}

}  // namespace speclight::host::test

#endif  // SPECLIGHT_TESTS_TOOLS_TOOL_TEST_SUPPORT_H
