#include "model/sensor_model.h"

#include <algorithm>
#include <cmath>

#include "common/channel_order.h"
#include "common/tool_error.h"
#include "io/csv_table.h"

namespace speclight::host {

SensorModel load_sensor_model(const std::string& path) {
    const CsvTable table = CsvTable::read(path);
    const std::size_t nm_col = table.column("wavelength_nm");
    std::array<std::size_t, SPEC_CHANNEL_COUNT> columns{};
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) columns[id] = table.column(channel_names()[id]);

    SensorModel model;
    model.source = path;
    int expected_nm = kFirstNm;
    for (const CsvRow& row : table.rows()) {
        const int nm = static_cast<int>(table.integer(row, nm_col, 0, 100000));
        if (nm != expected_nm) {
            throw ToolError(table.where(row, nm_col) + ": wavelength " + std::to_string(nm) +
                            " nm where " + std::to_string(expected_nm) +
                            " nm was due; the responsivity needs every nanometre from 380 "
                            "to 1000 nm");
        }
        for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
            model.responsivity[id][nm - kFirstNm] = table.number(row, columns[id]);
        }
        ++expected_nm;
        if (expected_nm > kLastNm) break;
    }
    if (expected_nm <= kLastNm) {
        throw ToolError(path + ": the responsivity ends at " + std::to_string(expected_nm - 1) +
                        " nm; it needs every nanometre from 380 to 1000 nm");
    }
    return model;
}

void check_exposure(const Exposure& exposure) {
    if (exposure.gain_code < 0 || exposure.gain_code > kMaxGainCode) {
        throw ToolError("gain code " + std::to_string(exposure.gain_code) +
                        " is outside the sensor's 0..10 (0.5x..512x)");
    }
    if (exposure.atime < 0 || exposure.atime > kMaxAtime) {
        throw ToolError("ATIME " + std::to_string(exposure.atime) + " is outside 0..255");
    }
    if (exposure.astep < 0 || exposure.astep > kMaxAstep) {
        throw ToolError("ASTEP " + std::to_string(exposure.astep) + " is outside 0..65535");
    }
}

double gain_factor(int gain_code) {
    return std::ldexp(0.5, gain_code);
}

uint64_t integration_steps(int atime, int astep) {
    return static_cast<uint64_t>(atime + 1) * static_cast<uint64_t>(astep + 1);
}

uint32_t full_scale_counts(int atime, int astep) {
    return static_cast<uint32_t>(std::min<uint64_t>(65535, integration_steps(atime, astep)));
}

double ShotNoise::uniform() {
    return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1.0p-53;
}

uint64_t ShotNoise::draw(double mean) {
    if (!(mean > 0.0)) return 0;
    if (mean < 50.0) {
        // Knuth: multiply uniforms until the product falls below e^-mean.
        const double limit = std::exp(-mean);
        uint64_t k = 0;
        double product = uniform();
        while (product > limit) {
            ++k;
            product *= uniform();
        }
        return k;
    }
    // Box-Muller for one standard normal value.
    const double z = std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * M_PI * uniform());
    const double value = std::round(mean + std::sqrt(mean) * z);
    return value < 0.0 ? 0 : static_cast<uint64_t>(value);
}

std::array<double, SPEC_CHANNEL_COUNT> mean_counts(const SensorModel& model,
                                                   const Spectrum& irradiance,
                                                   const Exposure& exposure) {
    const double scale = kCountsPerWattStep * gain_factor(exposure.gain_code) *
                         static_cast<double>(integration_steps(exposure.atime, exposure.astep));
    std::array<double, SPEC_CHANNEL_COUNT> counts{};
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        double weighted = 0.0;
        for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
            weighted += model.responsivity[id][k] * irradiance[k];
        }
        counts[id] = scale * weighted;
    }
    return counts;
}

ChannelCounts simulate_counts(const SensorModel& model, const Spectrum& irradiance,
                              const Exposure& exposure, ShotNoise* noise) {
    check_exposure(exposure);
    const auto means = mean_counts(model, irradiance, exposure);
    const uint32_t full_scale = full_scale_counts(exposure.atime, exposure.astep);
    ChannelCounts counts{};
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        const double mean = std::max(0.0, means[id]);
        const double drawn =
            noise != nullptr ? static_cast<double>(noise->draw(mean)) : std::round(mean);
        counts[id] = drawn >= full_scale ? full_scale : static_cast<uint32_t>(drawn);
    }
    return counts;
}

int auto_gain_code(const SensorModel& model, const Spectrum& irradiance, int atime, int astep) {
    const double limit = 0.8 * full_scale_counts(atime, astep);
    for (int code = kMaxGainCode; code > 0; --code) {
        const auto means = mean_counts(model, irradiance, Exposure{code, atime, astep});
        if (*std::max_element(means.begin(), means.end()) <= limit) return code;
    }
    return 0;
}

}  // namespace speclight::host
