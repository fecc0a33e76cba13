// speclight trim: a golden calibration trimmed to one production unit from its readings of
// reference lights (calibration/trim.h).
#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>

#include "calibration/calibration_writer.h"
#include "calibration/trim.h"
#include "command_options.h"
#include "commands.h"
#include "common/output_file.h"
#include "common/text_util.h"
#include "standard_output.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

// Filled by CLI11 and read by run_trim. Of the files, only golden_counts may be left out, and an
// absent lux leaves the illuminance to the rows' true_lux.
struct TrimOptions {
    std::string calibration;
    std::string reference_counts;
    std::string golden_counts;  // the golden unit's own readings, else its model's counts
    std::vector<std::string> references;
    std::optional<double> lux;
    SensorOptions sensor;  // the golden unit: the nominal model, with the product's window
    std::string out;
};

// The illuminance is printed even when the measurement is not valid; only the colour temperature
// is then replaced, so a cct_k of 4000.2 reads "CCT 4000 K" in one case and "CCT invalid" in the
// other.
std::string measured_text(const SampleMeasurement& m) {
    return format_double(m.lux, 5) + " lx, CCT " +
           (m.valid ? format_fixed(m.cct_k, 0) + " K" : "invalid");
}

// What the trim's messages call its inputs: these options.
TrimInputNames trim_input_names() {
    // trim_files receives plain paths and values, so these names let its errors point to the
    // option the user typed. An option renamed in add_trim_command must be renamed here as well,
    // or the messages name one that does not exist.
    TrimInputNames names;
    names.calibration = "--calibration";
    names.reference_counts = "--reference-counts";
    names.golden_counts = "--golden-counts";
    names.reference = "--reference";
    names.references = "--reference sources";
    names.lux = "--lux";
    names.sensor = kSensorOption;
    names.window = kWindowOption;
    names.unit_seed = kUnitSeedOption;
    names.out = "--out";
    return names;
}

// Checks names and input files, picks the stream for the report, then leaves the work to
// trim_files, which is handed write_report to call with the finished trim. Errors are not caught
// here, so a ToolError from any step ends the command before the closing "wrote" line.
void run_trim(const TrimOptions& options) {
    require_output_name(options.out, "--out");
    require_input_file(options.calibration, "--calibration");
    require_input_file(options.reference_counts, "--reference-counts");
    // An omitted --golden-counts is valid, so the file is required only when a name was given.
    if (!options.golden_counts.empty()) {
        require_input_file(options.golden_counts, "--golden-counts");
        // The seed is tested for presence, not value, so --unit-seed 0 triggers the warning too.
        // It is only a warning: the sensor model is still built from these options and passed to
        // trim_files.
        if (!options.sensor.sensor.empty() || !options.sensor.window.empty() ||
            options.sensor.unit_seed) {
            warn(
                "--golden-counts gives the golden unit's counts: --sensor, --window and "
                "--unit-seed are not used for them");
        }
    }
    // With --out - the calibration itself is on standard output: the report goes beside it,
    // to standard error, so that the output stays a calibration file.
    std::ostream& report = options.out == "-" ? std::cerr : std::cout;
    // The report is written, and standard output flushed, before the file replaces --out:
    // a report that cannot be written fails the command with the old file in place.
    const auto write_report = [&](const UnitTrim& unit) {
        // The callback captures by reference, which holds because trim_files is called while
        // run_trim's locals are alive; it must not be stored for later use.
        const TrimResult& trim = unit.trim;
        // The lengths are fixed here: ten white-balance factors and four illuminance coefficients
        // are read through the raw pointers, so both arrays must hold at least that many.
        report << "white_balance_data " << number_list_text(trim.white_balance_data.data(), 10)
               << "\nlux_corr_coeff " << number_list_text(trim.lux_corr_coeff.data(), 4) << "\n";
        for (const std::string& note : trim.kept) report << "note: " << note << "\n";
        // Index j walks three lists together: unit.references for the source text, trim.references
        // for the true, golden and untrimmed values, and unit.trimmed for the result after
        // trimming. They must have the same order and length, as only the first one bounds the
        // loop.
        for (std::size_t j = 0; j < unit.references.size(); ++j) {
            const TrimReferenceResult& r = trim.references[j];
            report << "reference " << r.name << " (" << unit.references[j].source << "): true "
                   << format_double(r.true_lux, 5) << " lx, CCT " << format_fixed(r.true_cct_k, 0)
                   << " K\n  golden unit ("
                   << (options.golden_counts.empty() ? "model" : "its reading")
                   << "): " << measured_text(r.golden)
                   << "\n  this unit, untrimmed: " << measured_text(r.untrimmed)
                   << "\n  this unit, trimmed:   " << measured_text(unit.trimmed[j]) << "\n";
        }
        // Text for std::cout may still sit in its buffer, where a full device would go unnoticed;
        // flushing raises the ToolError here, inside the callback, while trim_files can still
        // stop. With --out - the report went to std::cerr, and there is nothing of it to flush.
        if (options.out != "-") flush_standard_output();
    };
    // trim_files refuses an --out over any of its inputs: the golden file, the readings and
    // the sensor model's files.
    trim_files(options.calibration, options.reference_counts, options.references, options.lux,
               sensor_model_from(options.sensor), options.out, options.golden_counts,
               trim_input_names(), write_report);
    // Comes after trim_files has returned, so the line appears only when the trim succeeded. With
    // "-" there is no file to name.
    if (options.out != "-") report << "wrote " << options.out << "\n";
}

}  // namespace

void add_trim_command(CLI::App& app) {
    // Shared with the callback below, which runs during the parse, after this function has
    // returned. CLI11 holds references to these fields, so the options must not be a local
    // variable.
    auto options = std::make_shared<TrimOptions>();
    CLI::App* command = app.add_subcommand(
        "trim", "Trim a golden calibration to one unit from its readings of reference lights");
    command->footer(
        "Solves white_balance_data and the illuminance coefficient c1 so that the unit "
        "reads the reference lights as the golden calibration reads the golden unit's "
        "counts of them (its own readings, --golden-counts, or else the sensor model's "
        "expected counts); every other element of the golden "
        "file is copied unchanged. Readings that saturate, with a visible or Clear "
        "channel below 200 counts (or NIR, where the golden unit reads it lit), or taken at "
        "another ATIME/ASTEP than the golden file records, are refused.\n"
        "--sensor, --window and --unit-seed describe the GOLDEN unit's model (its expected "
        "counts of the reference lights), not the unit being trimmed: give a real golden "
        "unit's measured responsivity and its cover window. A golden reading more than 25 % "
        "off a reference's true illuminance or CCT is refused as a model that is not the "
        "golden unit. Also refused: a row whose source column names another light than its "
        "reference, a file: reference that ends before 1000 nm still at 10 % of its peak or "
        "more, and a trim that would need a white-balance factor beyond 2.5 times (or 1/2.5 "
        "of) the golden one.");
    command->add_option("--calibration", options->calibration, "golden calibration file")
        ->required();
    command
        ->add_option("--reference-counts", options->reference_counts,
                     "the unit's readings: a samples CSV (name, gain, atime, astep, F1..F8, "
                     "NIR, Clear; true_lux optional), one row per reference light")
        ->required();
    // Binding to a vector lets the option take several values, and their order matters: the first
    // source belongs to the first row of --reference-counts, the second to the second row. With
    // three rows, three sources are expected.
    command
        ->add_option("--reference", options->references,
                     "light source of each row, in order: planck:T, daylight:T, "
                     "daylight:D65, file:PATH")
        ->required();
    // Not required: left empty, it makes the report call the golden values "model" instead of "its
    // reading".
    command->add_option("--golden-counts", options->golden_counts,
                        "the golden unit's own readings of the same lights, one row per "
                        "reference in the same order and at the same ATIME/ASTEP (a samples "
                        "CSV): the unit is trimmed to read as the golden unit read, and the "
                        "sensor model is not used for counts");
    command->add_option("--lux", options->lux,
                        "illuminance of every reference light (default: the rows' true_lux)");
    // The same sensor options as in simulate, but here they describe the golden unit, not the one
    // being trimmed.
    add_sensor_options(*command, options->sensor);
    // Required, unlike the --out of simulate: a calibration goes to standard output only when "-"
    // is asked for, and that choice also moves the report to standard error.
    command->add_option("--out", options->out, "trimmed calibration file to write")->required();
    command->callback([options] { run_trim(*options); });
}

}  // namespace speclight::cli
