// Light lists: the lights from which the generators (`make-training`, `make-samples`)
// make training sets and samples files. A model module, not an io one: reading a list
// builds each light's spectrum from its source text (light_sources.h) and scales it to
// its illuminance (reference_colorimetry.h).
#ifndef SPECLIGHT_HOST_LIGHT_LIST_H
#define SPECLIGHT_HOST_LIGHT_LIST_H

#include <optional>
#include <string>
#include <vector>

#include "io/spectrum_file.h"

namespace speclight::host {

// One light for the generators:
//   name     unique; letters, digits, '_', '-', '.' (it names files)
//   source   planck:T, daylight:T, daylight:D65, file:PATH (light_spectrum())
//   lux      illuminance the spectrum is scaled to
//   gain     gain code 0..10, or empty / "auto" for the automatic choice (optional column)
//   type     kind of light, e.g. incandescent, daylight, fluorescent, led (optional)
//   cct_K    published correlated colour temperature (optional)
//   family   the group it belongs to, for summaries by family (optional)
//   weight   how much the light counts in a fit, a positive number (optional, default 1)
struct Light {
    std::string list;  // the light list's path, for messages
    int line = 0;
    std::string name;
    std::string source;
    double lux = 0.0;
    std::optional<int> gain_code;
    std::string type;
    std::optional<double> cct_k;
    std::string family;
    double weight = 1.0;
    Spectrum irradiance{};  // scaled to `lux`
};

// What a list's spectra serve: readings modelled from them (training lights, samples), or
// their shapes alone (mask lights). Only the first needs light_spectrum_for_counts's
// whole range.
enum class LightUse { kModelledCounts, kShapeOnly };

// Throws ToolError naming file, line and field of the first fault, or when the file lists
// no lights.
std::vector<Light> read_light_list(const std::string& path, LightUse use);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_LIGHT_LIST_H
