// spectral_fidelity: how a calibration reconstructs the spectra of a light list, family by
// family. Every light goes through the sensor model (noise-free, or with shot noise from a
// seed) and the library's measurement; beside the CCT and illuminance errors it reports the
// spectrum's own error (calibration/spectral_error.h).
//
//   spectral_fidelity --calibration FILE.xml --lights LIST.csv [--noise-seed N]
//                     [--atime 100] [--astep 999] [--per-light OUT.csv] [--spectra DIR]
//
// Prints one Markdown table row per family (the list's `family` column, else its `type`)
// and one for all lights. Exit status 0, 1 on a fault in an input (message on stderr), 2
// on a command line that does not parse.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/reading_measurement.h"
#include "calibration/spectral_error.h"
#include "common/data_paths.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "exit_codes.h"
#include "io/count_columns.h"
#include "model/generated_counts.h"
#include "model/light_list.h"
#include "model/reference_colorimetry.h"

namespace speclight::host {
namespace {

using cli::kExitDataError;
using cli::kExitOk;
using cli::kExitUsageError;

// Scores a calibration by simulation: modelled counts of each listed light go through measurement
// and reconstruction, and the results are compared with values computed from the light's own
// irradiance. main turns the command line into an Options, and run does the work, keeping one Row
// per light. When the loop has ended, the rows feed the optional per-light CSV and then
// print_summary, called once per family and once for the whole list. The summaries hold pointers
// into the row vector, so it must be complete before they are built. Standard output is written
// only after the loop, so an exception during it leaves no partial table.
struct Options {
    std::string calibration;
    std::string lights;
    std::optional<uint64_t> noise_seed;
    int atime = kExampleAtime;
    int astep = kExampleAstep;
    std::string per_light;
    std::string spectra_dir;  // reconstructions written here, one file per light
};

// Result for one light. Errors keep their sign here; print_summary takes magnitudes. cct_error
// means something only when valid is true, since otherwise it keeps its initial 0.0 and would pass
// for a perfect match. In the same way right_type counts only when has_type is true.
struct Row {
    std::string name;
    std::string family;
    double true_cct = 0.0, true_duv = 0.0;
    double shape = 0.0, duvp = 0.0, most_negative = 0.0, negative_share = 0.0;
    double cct_error = 0.0, lux_error = 0.0;  // per cent
    bool valid = false;
    bool right_type = false;
    bool has_type = false;
};

// Takes its argument by value because sorting reorders it; the caller's vector keeps its order. An
// even count averages the two middle values: {1, 4, 2, 10} sorts to {1, 2, 4, 10}, m is 2, and the
// result is (2 + 4) / 2 = 3. An empty input gives 0.0.
double median_of(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2.0;
}

// Largest value, starting from zero, so callers must pass magnitudes: with signed input, {-5, -2}
// would give 0. An empty input also gives 0.
double worst_of(const std::vector<double>& values) {
    double worst = 0.0;
    for (double v : values) worst = std::max(worst, v);
    return worst;
}

std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Builds one table row from the given lights. Each column is reduced separately, so the worst
// figures in a row may come from different lights.
void print_summary(const std::string& label, const std::vector<const Row*>& rows) {
    std::vector<double> shape, duvp, negative, cct, lux;
    int right = 0, typed = 0, invalid = 0;
    for (const Row* row : rows) {
        shape.push_back(row->shape);
        duvp.push_back(row->duvp);
        // The sign is flipped so that worst_of, which looks for a maximum, finds the deepest dip:
        // -3.2 becomes 3.2.
        negative.push_back(-row->most_negative);
        // Lights without a usable CCT stay out of the CCT statistics and are counted instead,
        // while their shape and lux errors still enter the other columns. If no light in the group
        // is valid, both CCT figures print as 0.00 and only the "no CCT" count tells this from a
        // perfect result.
        if (row->valid) {
            cct.push_back(std::fabs(row->cct_error));
        } else {
            ++invalid;
        }
        lux.push_back(std::fabs(row->lux_error));
        // The mask score is a fraction of the lights whose type the calibration has a mask for.
        // With ten lights, of which four are typed and three matched, the cell reads 3/4; with
        // none typed it reads "-".
        if (row->has_type) {
            ++typed;
            right += row->right_type ? 1 : 0;
        }
    }
    std::cout << "| " << label << " | " << rows.size() << " | " << fixed(median_of(shape), 1)
              << " | " << fixed(worst_of(shape), 1) << " | " << fixed(median_of(duvp), 4) << " | "
              << fixed(worst_of(duvp), 4) << " | " << fixed(worst_of(negative), 1) << " | "
              << fixed(median_of(cct), 2) << " | " << fixed(worst_of(cct), 2)
              << (invalid ? " (" + std::to_string(invalid) + " no CCT)" : std::string()) << " | "
              << fixed(median_of(lux), 2) << " | " << fixed(worst_of(lux), 2) << " | "
              << (typed ? std::to_string(right) + "/" + std::to_string(typed) : std::string("-"))
              << " |\n";
}

int run(const Options& options) {
    const SensorModel model = load_sensor_model(default_sensor_model_path());
    LoadedCalibration sensor = LoadedCalibration::load(options.calibration);
    // Types of the masks in this calibration, used below to decide which lights can be scored for
    // mask choice.
    std::vector<std::string> mask_types;
    for (uint32_t m = 0; m < sensor.param().mask_count; ++m) {
        mask_types.push_back(sensor.param().masks[m].type);
    }
    const std::vector<Light> lights = read_light_list(options.lights, LightUse::kModelledCounts);
    // Made once, before the loop, so one generator serves the whole list instead of restarting
    // from the seed for each light. Without a seed it stays empty and the model gets a null
    // pointer.
    std::optional<ShotNoise> noise;
    if (options.noise_seed) noise.emplace(*options.noise_seed);

    std::vector<Row> rows;
    for (const Light& light : lights) {
        std::string saturation;
        const CountReading reading = counts_of_light(model, light, options.atime, options.astep,
                                                     noise ? &*noise : nullptr, false, &saturation);
        // Saturation only warns: the light is still measured and counted in the summaries. The
        // message goes to stderr, so it does not mix with the table on stdout.
        if (!saturation.empty()) {
            std::cerr << "speclight spectral_fidelity: warning: " << saturation << "\n";
        }
        const SampleMeasurement measured = measure_reading(sensor, reading);
        // Uses the same reading as the measurement above, so under shot noise both describe the
        // same noisy sample.
        const Spectrum reconstruction = reconstruction_of(sensor, reading);
        if (!options.spectra_dir.empty()) {
            write_spectrum_file(options.spectra_dir + "/" + light.name + ".csv", reconstruction);
        }
        const Tristimulus truth_xyz = tristimulus(light.irradiance);
        const CctDuv truth = reference_cct(truth_xyz);
        const double true_lux = illuminance_lux(light.irradiance);

        Row row;
        row.name = light.name;
        // The grouping key falls back from family to type to "all", so it is never empty.
        row.family = !light.family.empty() ? light.family
                     : !light.type.empty() ? light.type
                                           : std::string("all");
        row.true_cct = truth.cct_k;
        row.true_duv = truth.duv;
        const SpectralError spectral =
            measured_spectral_error(light.irradiance, reconstruction, measured.x, measured.y);
        row.shape = spectral.shape_error_percent;
        row.duvp = spectral.delta_uv_prime;
        row.most_negative = spectral.negative.most_negative_percent;
        row.negative_share = spectral.negative.negative_share_percent;
        // A measurement flagged valid must also carry a positive CCT to count.
        row.valid = measured.valid && measured.cct_k > 0.0;
        // Signed per cent of the true value: 4100 K measured against 4000 K gives +2.5, and 3900 K
        // gives -2.5.
        if (row.valid) row.cct_error = 100.0 * (measured.cct_k - truth.cct_k) / truth.cct_k;
        row.lux_error = 100.0 * (measured.output.lux - true_lux) / true_lux;
        // A light whose type matches no mask in the calibration is left out of the score, not
        // counted as a miss.
        row.has_type =
            std::find(mask_types.begin(), mask_types.end(), light.type) != mask_types.end();
        row.right_type = row.has_type && measured.mask_type == light.type;
        rows.push_back(row);
    }

    if (!options.per_light.empty()) {
        TextStream out;
        out << "name,family,true_cct_K,true_duv,shape_error_pct,delta_uv_prime,"
               "most_negative_pct,negative_share_pct,cct_error_pct,lux_error_pct,right_type\n";
        for (const Row& row : rows) {
            // Signs are kept here, unlike in the summary. The CCT error field is left empty for an
            // invalid measurement and right_type for a light without a matching mask, so neither
            // reads as a zero or a "no".
            out << row.name << ',' << row.family << ',' << fixed(row.true_cct, 1) << ','
                << fixed(row.true_duv, 4) << ',' << fixed(row.shape, 2) << ',' << fixed(row.duvp, 5)
                << ',' << fixed(row.most_negative, 2) << ',' << fixed(row.negative_share, 2) << ','
                << (row.valid ? fixed(row.cct_error, 3) : std::string()) << ','
                << fixed(row.lux_error, 3) << ','
                << (row.has_type ? (row.right_type ? "yes" : "no") : "") << '\n';
        }
        write_file(options.per_light, out.str());
    }

    std::cout << "| family | n | shape % median | shape % worst | Δu′v′ median | Δu′v′ worst | "
                 "deepest negative % of peak | CCT err % median | CCT err % worst | "
                 "lux err % median | lux err % worst | right mask type |\n"
              << "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    // Families in order of first appearance, so the table follows the light list and not the
    // alphabet.
    std::vector<std::string> order;
    for (const Row& row : rows) {
        if (std::find(order.begin(), order.end(), row.family) == order.end()) {
            order.push_back(row.family);
        }
    }
    std::vector<const Row*> all;
    for (const std::string& family : order) {
        // Pointers avoid copying the rows; they stay good because nothing is added to the row
        // vector any more.
        std::vector<const Row*> members;
        for (const Row& row : rows) {
            if (row.family == family) members.push_back(&row);
        }
        print_summary(family, members);
    }
    for (const Row& row : rows) all.push_back(&row);
    print_summary("all", all);
    return kExitOk;
}

// Parses as a double and then requires a whole value: 12.5 differs from its floor, 12, and is
// refused. The option name is used only in the message.
int parse_int(const std::string& text, const char* option) {
    const auto value = parse_double(text);
    if (!value || *value != std::floor(*value)) {
        throw ToolError(std::string(option) + " needs a whole number, not '" + text + "'");
    }
    return static_cast<int>(*value);
}

}  // namespace
}  // namespace speclight::host

int main(int argc, char** argv) {
    using namespace speclight::host;
    Options options;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // Each option takes exactly one value, so this check comes before the name is looked
            // at: an unknown word at the end of the line is reported as needing a value.
            if (i + 1 >= argc) {
                std::cerr << "spectral_fidelity: " << arg << " needs a value\n";
                return kExitUsageError;
            }
            // Advances past the value, so the loop's own increment lands on the next option. A
            // repeated option overwrites the earlier one.
            const std::string value = argv[++i];
            if (arg == "--calibration") {
                options.calibration = value;
            } else if (arg == "--lights") {
                options.lights = value;
            } else if (arg == "--noise-seed") {
                options.noise_seed = static_cast<uint64_t>(parse_int(value, "--noise-seed"));
            } else if (arg == "--atime") {
                options.atime = parse_int(value, "--atime");
            } else if (arg == "--astep") {
                options.astep = parse_int(value, "--astep");
            } else if (arg == "--spectra") {
                options.spectra_dir = value;
            } else if (arg == "--per-light") {
                options.per_light = value;
            } else {
                std::cerr << "spectral_fidelity: unknown option " << arg << "\n";
                return kExitUsageError;
            }
        }
        // Checked after the whole line is read, so the options may come in any order. An empty
        // string given as a value counts as missing.
        if (options.calibration.empty() || options.lights.empty()) {
            std::cerr << "usage: spectral_fidelity --calibration FILE.xml --lights LIST.csv "
                         "[--noise-seed N] [--atime 100] [--astep 999] [--per-light OUT.csv] "
                         "[--spectra DIR]\n";
            return kExitUsageError;
        }
        // Called inside the try block so that a ToolError from loading, measuring or writing also
        // ends in the handler below, as a message and an exit status.
        return run(options);
    } catch (const ToolError& error) {
        std::cerr << "spectral_fidelity: error: " << error.what() << "\n";
        return kExitDataError;
    }
}
