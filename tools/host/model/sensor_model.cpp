/*
 * Builds a sensor model from CSV files and turns a spectral irradiance into the counts of each
 * channel. make_sensor_model loads the responsivity, then optionally varies it as one drawn unit,
 * then optionally multiplies in a window; simulate_counts takes the means from mean_counts, adds
 * noise and clips at full scale. apply_unit and apply_window change the model in place, so
 * repeating either one stacks its effect. Random values come from a ShotNoise whose state advances
 * with every draw, so the order of draws is part of each result.
 */
#include "model/sensor_model.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/channel_order.h"
#include "common/data_paths.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/csv_table.h"

namespace speclight::host {
namespace {

// A value of a parameters or window file within [min, max], else ToolError naming the field.
double bounded_number(const CsvTable& table, const CsvRow& row, std::size_t column, double min,
                      double max) {
    const double value = table.number(row, column);
    if (value < min || value > max) {
        throw ToolError(table.where(row, column) + ": " + table.text(row, column) + " is outside " +
                        format_double(min, 6) + ".." + format_double(max, 6));
    }
    return value;
}

}  // namespace

SensorModel load_sensor_model(const std::string& path) {
    const CsvTable table = CsvTable::read(path);
    const std::size_t nm_col = table.column("wavelength_nm");
    std::array<std::size_t, SPEC_CHANNEL_COUNT> columns{};
    // Columns are found by channel name, so their order in the file is free.
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) columns[id] = table.column(channel_names()[id]);

    SensorModel model;
    model.source = path;
    int expected_nm = kFirstNm;
    for (const CsvRow& row : table.rows()) {
        const int nm = static_cast<int>(table.integer(row, nm_col, 0, 100000));
        // A measured responsivity may start before the grid, as a window file may.
        if (nm < kFirstNm && expected_nm == kFirstNm) continue;
        // This one comparison catches gaps, repeats and unsorted rows: once 400 has been read, a
        // row of 399, 400 or 402 fails because 401 is due.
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
    const std::string parameters = sensor_parameters_path(path);
    std::error_code error;
    // The parameter file is optional, and a failed lookup counts as absence because the error code
    // form does not throw. An empty parameters_source then marks the model as having no spreads,
    // which draw_unit checks.
    if (std::filesystem::exists(parameters, error)) {
        model.channels = load_channel_parameters(parameters);
        model.parameters_source = parameters;
    }
    return model;
}

// Both endings are removed only where present, and the folder stays: a/x_responsivity.csv and
// a/x.csv both give a/x_channels.csv.
std::string sensor_parameters_path(const std::string& responsivity_path) {
    std::string stem = responsivity_path;
    const std::string csv = ".csv";
    if (stem.size() >= csv.size() && stem.compare(stem.size() - csv.size(), csv.size(), csv) == 0) {
        stem.resize(stem.size() - csv.size());
    }
    const std::string suffix = "_responsivity";
    if (stem.size() >= suffix.size() &&
        stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
        stem.resize(stem.size() - suffix.size());
    }
    return stem + "_channels.csv";
}

std::vector<NamedInput> sensor_model_inputs(const SensorModel& model,
                                            const std::string& sensor_name,
                                            const std::string& window_name) {
    std::vector<NamedInput> inputs{{sensor_name, model.source}};
    if (!model.parameters_source.empty()) inputs.push_back({sensor_name, model.parameters_source});
    if (!model.window_source.empty()) inputs.push_back({window_name, model.window_source});
    return inputs;
}

std::array<ChannelParameters, SPEC_CHANNEL_COUNT> load_channel_parameters(const std::string& path) {
    const CsvTable table = CsvTable::read(path);
    const std::size_t channel_col = table.column("channel");
    const std::size_t dark_col = table.column("dark_counts");
    const std::size_t read_col = table.column("read_noise_counts");
    const std::size_t peak_col = table.column("peak_sigma_nm");
    const std::size_t width_col = table.column("width_sigma_percent");
    const std::size_t sensitivity_col = table.column("sensitivity_sigma_percent");

    std::array<ChannelParameters, SPEC_CHANNEL_COUNT> channels{};
    std::array<bool, SPEC_CHANNEL_COUNT> seen{};
    for (const CsvRow& row : table.rows()) {
        const int id = channel_id(table.text(row, channel_col));
        if (id < 0) {
            throw ToolError(table.where(row, channel_col) + ": '" + table.text(row, channel_col) +
                            "' is not a channel name (F1..F8, NIR, Clear)");
        }
        if (seen[id]) {
            throw ToolError(table.where(row, channel_col) + ": channel " + channel_names()[id] +
                            " is given twice");
        }
        seen[id] = true;
        ChannelParameters& channel = channels[id];
        channel.dark_counts = bounded_number(table, row, dark_col, 0.0, 1000.0);
        channel.read_noise_counts = bounded_number(table, row, read_col, 0.0, 1000.0);
        // Spreads beyond these would draw units that are no longer this sensor (and keep
        // every drawn scale factor positive: Box-Muller's values stay within ±8.6).
        channel.peak_sigma_nm = bounded_number(table, row, peak_col, 0.0, 10.0);
        // Percent becomes a fraction, so 2.5 is stored as 0.025. At the limit of 10 the smallest
        // scale draw_unit can produce is about 1 − 0.1 × 8.6 = 0.14.
        channel.width_sigma = bounded_number(table, row, width_col, 0.0, 10.0) / 100.0;
        channel.sensitivity_sigma = bounded_number(table, row, sensitivity_col, 0.0, 10.0) / 100.0;
    }
    // Without this pass a forgotten channel would keep its initial parameters unnoticed.
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        if (!seen[id]) {
            throw ToolError(path + ": no row for channel " + channel_names()[id] +
                            "; the channel parameters need all ten channels");
        }
    }
    return channels;
}

Spectrum load_window(const std::string& path) {
    const CsvTable table = CsvTable::read(path, CsvTable::Header::kDetect);
    // The columns are taken by position, 0 for the wavelength and 1 for the transmission, not by
    // name as in the responsivity file.
    if (table.header().size() < 2) {
        throw ToolError(path +
                        ": a window file needs two columns, wavelength (nm) and "
                        "transmission" +
                        separator_hint(table.header()));
    }
    Spectrum transmission{};
    int expected_nm = kFirstNm;
    for (const CsvRow& row : table.rows()) {
        const long long nm = table.integer(row, 0, 0, 100000);
        if (nm < kFirstNm && expected_nm == kFirstNm) continue;  // before the grid
        // This has to come before the comparison below: after 1000 nm a row of 1001 would equal
        // expected_nm and be written past the end of the array.
        if (expected_nm > kLastNm) break;                        // beyond it
        if (nm != expected_nm) {
            throw ToolError(table.where(row, 0) + ": wavelength " + std::to_string(nm) +
                            " nm where " + std::to_string(expected_nm) +
                            " nm was due; the transmission needs every nanometre from 380 to "
                            "1000 nm");
        }
        transmission[expected_nm - kFirstNm] = bounded_number(table, row, 1, 0.0, 1.0);
        ++expected_nm;
    }
    if (expected_nm <= kLastNm) {
        throw ToolError(path + ": the transmission " +
                        (expected_nm == kFirstNm
                             ? std::string("does not reach 380 nm")
                             : "ends at " + std::to_string(expected_nm - 1) + " nm") +
                        "; it needs every nanometre from 380 to 1000 nm");
    }
    return transmission;
}

void apply_window(SensorModel& model, const Spectrum& transmission, const std::string& source) {
    for (Spectrum& response : model.responsivity) {
        for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) response[k] *= transmission[k];
    }
    model.window_source = source;
}

UnitVariation draw_unit(const SensorModel& model, uint64_t seed) {
    if (model.parameters_source.empty()) {
        throw ToolError("the sensor model " + model.source + " has no channel parameters (no " +
                        sensor_parameters_path(model.source) +
                        "), so it has no unit-to-unit spreads to draw a unit from");
    }
    // A fresh generator for each call makes the unit depend on the seed and the model's spreads
    // alone.
    ShotNoise normals(seed);
    UnitVariation unit;
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        const ChannelParameters& channel = model.channels[id];
        // Three separate statements: the order of the draws is the unit's definition.
        const double z_peak = normals.standard_normal();
        const double z_width = normals.standard_normal();
        const double z_sensitivity = normals.standard_normal();
        // Three normals are drawn even for a channel whose spreads are 0, which then gets shift 0
        // and scales 1, so changing one channel's spreads leaves the others' draws as they were. A
        // width_sigma of 0.02 with z = 1.5 gives a scale of 1.03.
        unit.peak_shift_nm[id] = channel.peak_sigma_nm * z_peak;
        unit.width_scale[id] = 1.0 + channel.width_sigma * z_width;
        unit.sensitivity_scale[id] = 1.0 + channel.sensitivity_sigma * z_sensitivity;
    }
    return unit;
}

// Resamples the nominal curve: for each output wavelength it finds the place in the nominal curve
// to read from. The stretch is centred on the highest point and leaves its height alone, so a
// wider curve also collects more of a flat light. width_scale must not be 0.
Spectrum unit_responsivity(const Spectrum& nominal, double peak_shift_nm, double width_scale,
                           double sensitivity_scale) {
    const double centre =
        static_cast<double>(std::max_element(nominal.begin(), nominal.end()) - nominal.begin());
    Spectrum unit{};
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        // Grid position (nm - 380) of the nominal value this wavelength takes.
        const double x = centre + (static_cast<double>(k) - centre - peak_shift_nm) / width_scale;
        double value;
        // Positions off the grid take the nearest end value; nothing is extrapolated.
        if (x <= 0.0) {
            value = nominal.front();
        } else if (x >= SPEC_SPECTRUM_LEN - 1) {
            value = nominal.back();
        } else {
            // Here x is below the last index, so i + 1 stays inside the array. A position of
            // 110.25 gives nominal[110] plus a quarter of the step to nominal[111].
            const double below = std::floor(x);
            const auto i = static_cast<std::size_t>(below);
            const double fraction = x - below;
            value = fraction == 0.0 ? nominal[i]
                                    : nominal[i] + fraction * (nominal[i + 1] - nominal[i]);
        }
        unit[k] = sensitivity_scale * value;
    }
    return unit;
}

void apply_unit(SensorModel& model, const UnitVariation& unit) {
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        model.responsivity[id] =
            unit_responsivity(model.responsivity[id], unit.peak_shift_nm[id], unit.width_scale[id],
                              unit.sensitivity_scale[id]);
    }
}

SensorModel make_sensor_model(const std::string& sensor_path, const std::string& window_path,
                              std::optional<uint64_t> unit_seed) {
    SensorModel model =
        load_sensor_model(sensor_path.empty() ? default_sensor_model_path() : sensor_path);
    // Tests whether a seed was given, not its value, so seed 0 draws a unit as well. The unit
    // comes before the window because the spreads belong to the sensor: a window multiplied in
    // first would be shifted and stretched with the curves, and could move the peak they are
    // centred on.
    if (unit_seed) {
        apply_unit(model, draw_unit(model, *unit_seed));
        model.unit_seed = unit_seed;
    }
    if (!window_path.empty()) apply_window(model, load_window(window_path), window_path);
    return model;
}

std::string describe_sensor_model(const SensorModel& model) {
    std::string text = file_name_of(model.source);
    if (!model.window_source.empty()) text += ", window " + file_name_of(model.window_source);
    if (model.unit_seed) text += ", unit seed " + std::to_string(*model.unit_seed);
    return text;
}

double ShotNoise::uniform() {
    // The shift leaves 53 bits of a 64-bit word, and the added half keeps the result above 0: the
    // smallest is 2^-54. standard_normal needs that, since it takes the logarithm.
    return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1.0p-53;
}

double ShotNoise::standard_normal() {
    // Two statements, so that the two uniforms are drawn in this order with every compiler.
    const double u1 = uniform();
    const double u2 = uniform();
    // Box-Muller, using the cosine value and dropping its sine partner, so each normal costs
    // exactly two uniforms and nothing is held over between calls. The smallest u1 sets the bound:
    // the root of −2 ln(2^-54) is about 8.65.
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

// Draws a Poisson count: exactly for small means, by a rounded normal for larger ones, where the
// loop would need about mean + 1 uniforms. A zero, negative or NaN mean gives 0 and uses no random
// numbers.
uint64_t ShotNoise::draw(double mean) {
    if (!(mean > 0.0)) return 0;
    if (mean < 50.0) {
        // Knuth: multiply uniforms until the product falls below e^-mean.
        const double limit = std::exp(-mean);
        uint64_t k = 0;
        double product = uniform();
        // For a mean of 1 the limit is 0.368; uniforms 0.7, 0.8 and 0.5 give products 0.7, 0.56
        // and 0.28, so the count is 2.
        while (product > limit) {
            ++k;
            product *= uniform();
        }
        return k;
    }
    // A Poisson variance equals its mean: 10000 with z = 1.5 gives 10150. At a mean of 50 an
    // extreme z of −8.6 gives about −11, hence the test for negative values before the unsigned
    // conversion.
    const double value = std::round(mean + std::sqrt(mean) * standard_normal());
    if (value < 0.0) return 0;
    // A mean past 2^64 counts saturates any exposure; converting it would be undefined.
    return value < 0x1.0p64 ? static_cast<uint64_t>(value) : UINT64_MAX;
}

// Gives the expected signal before dark counts, noise, rounding and clipping. It is proportional
// to the gain and to the integration steps, and the 1 nm grid needs no width factor in the sum.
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
        // A spectrum of huge values overflows to infinity in the model, and a count from an
        // infinite or NaN mean is no count at all (not a saturated one).
        if (!std::isfinite(means[id])) {
            throw ToolError("the " + channel_names()[id] +
                            " count of this spectrum is not a finite number (values too large, "
                            "or not numbers)");
        }
        // load_sensor_model sets no lower bound on responsivities, so a mean can come out
        // negative; it counts as no light.
        const double mean = std::max(0.0, means[id]);
        double drawn = std::round(mean);
        // Without a noise source the count is the rounded mean, with neither dark counts nor read
        // noise. With one, a shot count of 108, 3 dark counts and a read error of −1.6 give 109.
        // How many uniforms the shot draw uses depends on the mean, so a change in one channel's
        // light also changes the noise of the channels after it.
        if (noise != nullptr) {
            const ChannelParameters& channel = model.channels[id];
            const double shot = static_cast<double>(noise->draw(mean));
            const double read = channel.read_noise_counts * noise->standard_normal();
            drawn = std::max(0.0, std::round(shot + channel.dark_counts + read));
        }
        // Clipping comes before the cast, because converting a double too large for uint32_t is
        // undefined.
        counts[id] = drawn >= full_scale ? full_scale : static_cast<uint32_t>(drawn);
    }
    return counts;
}

// Tries the codes from the highest down and returns the first whose largest mean stays within 80
// percent of full scale, which leaves room for noise and dark counts. For a full scale of 1000 the
// limit is 800. Code 0 is returned untested when none fits, so the counts may still saturate
// there, while a dark spectrum gets the highest code.
int auto_gain_code(const SensorModel& model, const Spectrum& irradiance, int atime, int astep) {
    const double limit = 0.8 * full_scale_counts(atime, astep);
    for (int code = kMaxGainCode; code > 0; --code) {
        const auto means = mean_counts(model, irradiance, Exposure{code, atime, astep});
        if (*std::max_element(means.begin(), means.end()) <= limit) return code;
    }
    return 0;
}

}  // namespace speclight::host
