// speclight evaluate: a calibration measured against samples of known light.
#include <CLI/CLI.hpp>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "calibration/calibrated_sensor.h"
#include "calibration/error_stats.h"
#include "calibration/evaluation.h"
#include "calibration/lot.h"
#include "command_options.h"
#include "commands.h"
#include "common/text_table.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "common/whole_file.h"
#include "io/samples_file.h"
#include "model/reference_colorimetry.h"
#include "report/report_page.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

struct EvaluateOptions {
    std::string calibration;
    std::string samples;
    TimingOptions timing;
    std::string lot;
    std::string report;
};

std::string signed_fixed(double value, int decimals) {
    return (value >= 0.0 ? "+" : "") + format_fixed(value, decimals);
}

// First column to the left, numbers to the right, the last two (texts) to the left.
TextTable table_with(std::vector<std::string> header) {
    TextTable table(TextTable::label_numbers_texts(header.size(), 2));
    table.add(std::move(header));
    return table;
}

void run_evaluate(const EvaluateOptions& options) {
    CalibratedSensor sensor = CalibratedSensor::load(options.calibration);
    ChannelOrder order{};
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) order[i] = sensor.param().channel_config[i];
    const SamplesFile file = read_samples_file(options.samples, order);
    if (!file.warning.empty()) std::cerr << "speclight evaluate: warning: " << file.warning << '\n';
    const std::vector<Sample>& samples = file.samples;

    ErrorStats cct_percent, cct_kelvin, cct_mired, lux_percent;
    int typed = 0;
    int right_type = 0;
    int invalid = 0;
    int rescaled = 0;
    std::vector<std::string> wrong_type;
    TextTable table = table_with({"sample", "gain", "true CCT", "CCT", "err K", "err mired",
                                  "err %", "true lux", "lux", "err %", "best mask", "type"});
    for (const Sample& sample : samples) {
        const CountReading counts = count_reading_of(sample, options.samples, sensor.param().a_gain,
                                                     "evaluate rescales counts to the "
                                                     "calibration's timing");
        const CountReading reading =
            at_calibration_timing(counts, options.timing.atime, options.timing.astep);
        if (reading.exposure.atime != counts.exposure.atime ||
            reading.exposure.astep != counts.exposure.astep) {
            ++rescaled;
        }
        const Measurement m = sensor.measure(reading);
        std::vector<std::string> row = {sample.name, std::to_string(reading.exposure.gain_code)};
        if (sample.true_cct_k) {
            row.push_back(format_fixed(*sample.true_cct_k, 0));
        } else {
            row.push_back("-");
        }
        if (!m.valid) {
            ++invalid;
            row.insert(row.end(), {"invalid", "", "", ""});
        } else {
            row.push_back(format_fixed(m.cct_k, 0));
            if (sample.true_cct_k) {
                const double truth = *sample.true_cct_k;
                const double kelvin = m.cct_k - truth;
                const double mireds = mired(m.cct_k) - mired(truth);
                const double percent = 100.0 * kelvin / truth;
                cct_kelvin.add(sample.name, kelvin);
                cct_mired.add(sample.name, mireds);
                cct_percent.add(sample.name, percent);
                row.insert(row.end(), {signed_fixed(kelvin, 0), signed_fixed(mireds, 1),
                                       signed_fixed(percent, 2)});
            } else {
                row.insert(row.end(), {"", "", ""});
            }
        }
        if (sample.true_lux) {
            const double percent = 100.0 * (m.lux - *sample.true_lux) / *sample.true_lux;
            lux_percent.add(sample.name, percent);
            row.insert(row.end(), {format_double(*sample.true_lux, 4), format_double(m.lux, 4),
                                   signed_fixed(percent, 2)});
        } else {
            row.insert(row.end(), {"-", format_double(m.lux, 4), ""});
        }
        row.push_back(m.best_name + " (" + m.best_type + ")");
        if (!sample.true_type.empty()) {
            ++typed;
            const bool ok = m.best_type == sample.true_type;
            right_type += ok ? 1 : 0;
            if (!ok) wrong_type.push_back(sample.name + " (" + sample.true_type + ")");
            row.push_back(ok ? "right" : "WRONG");
        } else {
            row.push_back("");
        }
        table.add(std::move(row));
    }

    std::cout << "calibration " << options.calibration << ", samples " << options.samples << "\n\n";
    std::cout << table.text();
    std::cout << "\nsummary over " << samples.size() << " samples";
    if (invalid > 0) std::cout << " (" << invalid << " without a valid CCT)";
    if (rescaled > 0) {
        std::cout << "; " << rescaled << " rescaled to ATIME " << options.timing.atime << ", ASTEP "
                  << options.timing.astep;
    }
    std::cout << ":\n";
    TextTable summary({Align::kLeft, Align::kRight, Align::kLeft, Align::kLeft});
    summary.add({"", "median |error|", "worst", "worst sample"});
    const auto add = [&](const std::string& what, const ErrorStats& stats, int decimals) {
        if (stats.empty()) return;
        summary.add({what, format_fixed(stats.median_abs(), decimals),
                     signed_fixed(stats.worst(), decimals), stats.worst_name()});
    };
    add("CCT error (%)", cct_percent, 2);
    add("CCT error (K)", cct_kelvin, 0);
    add("CCT error (mired)", cct_mired, 2);
    add("illuminance error (%)", lux_percent, 2);
    std::cout << summary.text();
    if (typed > 0) {
        std::cout << "best mask of the right type: " << right_type << " of " << typed;
        if (!wrong_type.empty()) {
            std::cout << " (wrong:";
            for (const std::string& name : wrong_type) std::cout << ' ' << name;
            std::cout << ')';
        }
        std::cout << '\n';
    }
}

void write_report(const EvaluateOptions& options, const std::string& title,
                  const std::string& calibration, const std::string& samples,
                  const LotEvaluation* lot) {
    CalibratedSensor sensor = CalibratedSensor::load(calibration);
    ReportInput input;
    input.title = title;
    input.calibration_path = calibration;
    input.samples_path = samples;
    input.evaluations = evaluate_samples(sensor, read_samples_for(sensor, samples), samples,
                                         options.timing.atime, options.timing.astep);
    input.sensor = &sensor;
    input.lot = lot;
    write_file_whole(options.report, report_html(input));
    std::cout << "wrote " << options.report << "\n";
}

// A lot: every unit with its own calibration and, with --calibration, the golden one.
void run_lot(const EvaluateOptions& options) {
    const std::vector<LotUnit> units = read_lot(options.lot);
    const LotEvaluation lot =
        evaluate_lot(units, options.calibration, options.timing.atime, options.timing.astep);
    std::cout << "lot " << options.lot << ": " << units.size() << " units"
              << (lot.has_golden ? ", golden calibration " + options.calibration : std::string())
              << "\n\n"
              << lot_text(lot);
    if (!options.report.empty()) {
        // The page's samples and spectra are the first unit's, with its own calibration.
        const LotUnit& first = units.front();
        write_report(options, "speclight evaluation of the lot " + options.lot,
                     lot.has_own ? first.calibration_path : options.calibration, first.samples_path,
                     &lot);
    }
}

void run(const EvaluateOptions& options) {
    if (!options.lot.empty()) {
        if (!options.samples.empty()) {
            throw ToolError("--lot takes each unit's samples from its folder; drop --samples");
        }
        run_lot(options);
        return;
    }
    if (options.calibration.empty() || options.samples.empty()) {
        throw ToolError("--calibration and --samples are needed (or --lot DIR)");
    }
    run_evaluate(options);
    if (!options.report.empty()) {
        write_report(options, "speclight evaluation of " + options.calibration, options.calibration,
                     options.samples, nullptr);
    }
}

}  // namespace

void add_evaluate_command(CLI::App& app) {
    auto options = std::make_shared<EvaluateOptions>();
    CLI::App* command = app.add_subcommand(
        "evaluate", "Measure samples of known light with a calibration and report the errors");
    command->footer(
        "Runs the library's set-up (loader, mask preparation) and measurement functions on "
        "every sample and compares with the truth columns: CCT error (K, mired, %), "
        "illuminance error (%) and whether the best mask is of the right type, per sample "
        "and in summary.");
    command
        ->add_option("--calibration", options->calibration,
                     "calibration file (with --lot: the golden one, applied to every unit "
                     "untrimmed beside its own)")
        ->check(CLI::ExistingFile);
    command
        ->add_option("--samples", options->samples,
                     "samples CSV (name, gain, atime, astep, F1..F8, NIR, Clear; truth columns "
                     "true_lux, true_cct_K, true_type)")
        ->check(CLI::ExistingFile);
    command->add_option("--lot", options->lot,
                        "a lot: a folder with one sub-folder per unit, each holding samples.csv "
                        "and calibration.xml; reports median and 95th percentile per unit and "
                        "over the lot");
    command->add_option("--report", options->report,
                        "also write the evaluation as one self-contained HTML page with plots");
    add_timing_options(*command, options->timing,
                       "the calibration was made for (samples at another are rescaled)");
    command->callback([options] { run(*options); });
}

}  // namespace speclight::cli
