// speclight trim: a golden calibration trimmed to one production unit from its readings of
// reference lights (calibration/trim.h).
#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>

#include "calibration/evaluation.h"
#include "calibration/trim.h"
#include "command_options.h"
#include "commands.h"
#include "common/data_paths.h"
#include "common/output_file.h"
#include "common/text_util.h"
#include "common/tool_error.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

struct TrimOptions {
    std::string calibration;
    std::string reference_counts;
    std::vector<std::string> references;
    std::optional<double> lux;
    SensorOptions sensor;  // the golden unit: the nominal model, with the product's window
    std::string out;
};

std::string measured_text(const SampleMeasurement& m) {
    return format_double(m.lux, 5) + " lx, CCT " +
           (m.valid ? format_fixed(m.cct_k, 0) + " K" : "invalid");
}

void run_trim(const TrimOptions& options) {
    const std::string golden_text = read_file(options.calibration);
    LoadedCalibration golden = LoadedCalibration::load(options.calibration);
    const std::vector<Sample> rows = read_samples_for(golden, options.reference_counts);
    if (rows.size() != options.references.size()) {
        throw ToolError(options.reference_counts + " has " + std::to_string(rows.size()) +
                        " readings, but " + std::to_string(options.references.size()) +
                        " --reference sources were given: one per reading, in the file's order");
    }
    std::vector<TrimReference> references;
    for (std::size_t j = 0; j < rows.size(); ++j) {
        TrimReference reference;
        reference.where = options.reference_counts + " line " + std::to_string(rows[j].line);
        reference.name = rows[j].name;
        reference.source = options.references[j];
        reference.base_dir = ".";
        reference.reading =
            count_reading_of(rows[j], options.reference_counts, golden.param().a_gain,
                             "trim compares them with the golden unit's");
        if (options.lux) {
            reference.lux = *options.lux;
        } else if (rows[j].true_lux) {
            reference.lux = *rows[j].true_lux;
        } else {
            throw ToolError(reference.where + ", field true_lux: reference '" + reference.name +
                            "' has no illuminance; give the column or --lux");
        }
        if (!(reference.lux > 0.0)) {
            throw ToolError(reference.where + ": the reference illuminance must be above 0 lx");
        }
        references.push_back(std::move(reference));
    }
    const SensorModel model = sensor_model_from(options.sensor);

    const TrimResult trim =
        trim_calibration(options.calibration, golden_text, golden, model, references);

    // What a device will load: the golden values with the two trimmed elements, bit for bit.
    const LoadedCalibration fresh_golden = LoadedCalibration::load(options.calibration);
    std::vector<SampleMeasurement> trimmed;
    write_whole_file(options.out, trim.document, [&](const std::string& written) {
        LoadedCalibration loaded = LoadedCalibration::load(written);
        check_trimmed_load(fresh_golden.param(), loaded.param(), trim, options.out);
        for (const TrimReference& reference : references) {
            trimmed.push_back(measure_reading(loaded, reference.reading));
        }
    });

    std::cout << "white_balance_data " << number_list_text(trim.white_balance_data.data(), 10)
              << "\nlux_corr_coeff " << number_list_text(trim.lux_corr_coeff.data(), 4) << "\n";
    for (const std::string& note : trim.kept) std::cout << "note: " << note << "\n";
    for (std::size_t j = 0; j < references.size(); ++j) {
        const TrimReferenceResult& r = trim.references[j];
        std::cout << "reference " << r.name << " (" << references[j].source << "): true "
                  << format_double(r.true_lux, 5) << " lx, CCT " << format_fixed(r.true_cct_k, 0)
                  << " K\n  golden unit (model): " << measured_text(r.golden)
                  << "\n  this unit, untrimmed: " << measured_text(r.untrimmed)
                  << "\n  this unit, trimmed:   " << measured_text(trimmed[j]) << "\n";
    }
    std::cout << "wrote " << options.out << "\n";
}

}  // namespace

void add_trim_command(CLI::App& app) {
    auto options = std::make_shared<TrimOptions>();
    CLI::App* command = app.add_subcommand(
        "trim", "Trim a golden calibration to one unit from its readings of reference lights");
    command->footer(
        "Solves white_balance_data and the illuminance coefficient c1 so that the unit "
        "reads the reference lights as the golden calibration reads the golden unit's "
        "expected counts of them (the sensor model's); every other element of the golden "
        "file is copied unchanged. Readings that saturate, or with a visible or Clear "
        "channel below 200 counts, are refused.");
    command->add_option("--calibration", options->calibration, "golden calibration file")
        ->required()
        ->check(CLI::ExistingFile);
    command
        ->add_option("--reference-counts", options->reference_counts,
                     "the unit's readings: a samples CSV (name, gain, atime, astep, F1..F8, "
                     "NIR, Clear; true_lux optional), one row per reference light")
        ->required()
        ->check(CLI::ExistingFile);
    command
        ->add_option("--reference", options->references,
                     "light source of each row, in order: planck:T, daylight:T, "
                     "daylight:D65, file:PATH")
        ->required();
    command->add_option("--lux", options->lux,
                        "illuminance of every reference light (default: the rows' true_lux)");
    add_sensor_options(*command, options->sensor);
    command->add_option("--out", options->out, "trimmed calibration file to write")->required();
    command->callback([options] { run_trim(*options); });
}

}  // namespace speclight::cli
