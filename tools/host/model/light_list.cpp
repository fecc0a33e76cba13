/*
 * Reads a light list into lights whose spectra are ready for the sensor model. For each row the
 * plain fields are checked first, then the source text is turned into a spectrum and scaled to the
 * row's illuminance. The optional columns leave the defaults of Light in place when they are
 * absent or empty. The first fault ends the reading, so a caller gets the complete list or none of
 * it.
 */
#include "model/light_list.h"

#include <set>

#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/csv_table.h"
#include "io/exposure.h"
#include "io/list_names.h"
#include "io/training_set.h"
#include "model/light_sources.h"
#include "model/reference_colorimetry.h"

namespace speclight::host {

std::vector<Light> read_light_list(const std::string& path, LightUse use) {
    const CsvTable table = CsvTable::read(path);
    const std::string base_dir = directory_of(path);
    const std::size_t name_col = table.column("name");
    const std::size_t source_col = table.column("source");
    const std::size_t lux_col = table.column("lux");
    const auto gain_col = table.find_column("gain");
    const auto type_col = table.find_column("type");
    const auto cct_col = table.find_column("cct_K");
    const auto family_col = table.find_column("family");
    const auto weight_col = table.find_column("weight");
    std::vector<Light> lights;
    std::set<std::string> names;
    for (const CsvRow& row : table.rows()) {
        check_list_name(table, row, name_col, names, NameUse::kFileName);
        Light light;
        light.list = path;
        light.line = row.line;
        light.name = table.text(row, name_col);
        light.source = table.text(row, source_col);
        light.lux = table.number(row, lux_col);
        // Negated so that NaN is refused too; zero would leave nothing to scale the spectrum to.
        if (!(light.lux > 0.0)) {
            throw ToolError(table.where(row, lux_col) + ": the illuminance must be positive");
        }
        if (gain_col) {
            const std::string& gain = table.text(row, *gain_col);
            // For "auto" or an empty cell gain_code stays unset, which counts_of_light takes as
            // the request to choose the gain itself.
            if (!gain.empty() && ascii_lower(gain) != "auto") {  // "AUTO", "Auto" too
                light.gain_code = static_cast<int>(table.integer(row, *gain_col, 0, kMaxGainCode));
            }
        }
        light.type = type_col ? table.text(row, *type_col) : std::string();
        light.family = family_col ? table.text(row, *family_col) : std::string();
        if (weight_col && !table.text(row, *weight_col).empty()) {
            light.weight = positive_weight(table, row, *weight_col);
        }
        if (cct_col && !table.text(row, *cct_col).empty()) {
            light.cct_k = colour_temperature(table, row, *cct_col);
        }
        try {
            // A file: spectrum cut short at 780 nm is refused for modelled counts but accepted
            // when its shape alone matters. The planck: and daylight: kinds give the same spectrum
            // either way.
            const Spectrum spectrum = use == LightUse::kModelledCounts
                                          ? light_spectrum_for_counts(light.source, base_dir)
                                          : light_spectrum(light.source, base_dir);
            // Scaling is inside the try block, so a spectrum that cannot be scaled is also
            // reported with its row and source column.
            light.irradiance = scaled_to_lux(spectrum, light.lux, light.name);
        } catch (const ToolError& error) {
            throw ToolError(table.where(row, source_col) + ": " + error.what());
        }
        lights.push_back(std::move(light));
    }
    if (lights.empty()) throw ToolError(path + ": the file lists no lights");
    return lights;
}

}  // namespace speclight::host
