/*
 * Simulates the sensor's reading of a light and reports channels that reach full scale. The
 * exposure is settled first, because both the simulation and the full-scale limit depend on it.
 * counts_of_light stops at the first saturated channel, whereas full_scale_warning takes a
 * finished reading and names all of them.
 */
#include "model/generated_counts.h"

#include "common/tool_error.h"

namespace speclight::host {

CountReading counts_of_light(const SensorModel& model, const Light& light, int atime, int astep,
                             ShotNoise* noise, bool saturation_is_fault, std::string* warning) {
    // Cleared before anything can throw, so a string reused from light to light never keeps an
    // earlier light's warning.
    if (warning != nullptr) warning->clear();
    CountReading reading;
    reading.exposure.atime = atime;
    reading.exposure.astep = astep;
    reading.exposure.gain_code =
        light.gain_code ? *light.gain_code : auto_gain_code(model, light.irradiance, atime, astep);
    // A light that did not come from a list has an empty `list`, and its messages then start at
    // the light's name instead of a file and line.
    const std::string where =
        light.list.empty() ? std::string() : light.list + ":" + std::to_string(light.line) + ": ";
    try {
        reading.counts = simulate_counts(model, light.irradiance, reading.exposure, noise);
    } catch (const ToolError& error) {
        throw ToolError(where + "light '" + light.name + "': " + error.what());
    }
    const uint32_t full_scale = full_scale_counts(atime, astep);
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        // A count equal to full scale already counts as saturated, since the true value may lie
        // above it.
        if (reading.counts[id] < full_scale) continue;
        const std::string message = where + "light '" + light.name + "' saturates " +
                                    channel_names()[id] + " at gain code " +
                                    std::to_string(reading.exposure.gain_code);
        if (saturation_is_fault) {
            throw ToolError(message + "; choose a lower gain code or 'auto'");
        }
        if (warning != nullptr) *warning = message;
        break;
    }
    return reading;
}

std::string full_scale_warning(const CountReading& reading, const ChannelOrder& order) {
    const uint32_t full_scale = full_scale_counts(reading.exposure.atime, reading.exposure.astep);
    std::string saturated;
    for (const int id : order) {
        if (reading.counts[id] >= full_scale) {
            saturated += (saturated.empty() ? "" : ", ") + channel_names()[id];
        }
    }
    if (saturated.empty()) return saturated;
    return saturated + " at full scale (" + std::to_string(full_scale) +
           " counts): the light is too bright for gain code " +
           std::to_string(reading.exposure.gain_code);
}

}  // namespace speclight::host
