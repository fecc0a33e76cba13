// speclight evaluate: a calibration measured against samples of known light.
#include <CLI/CLI.hpp>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "calibration/error_stats.h"
#include "calibration/loaded_calibration.h"
#include "command_options.h"
#include "commands.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "exit_codes.h"
#include "io/count_files.h"
#include "model/reference_colorimetry.h"
#include "standard_output.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

struct EvaluateOptions {
    std::string calibration;
    std::string samples;
    TimingOptions timing;
};

// The library takes counts at the calibration's integration time; counts taken at another
// are scaled to it first, as a service would have to.
CountReading at_calibration_timing(const CountReading& reading, const TimingOptions& timing) {
    if (reading.exposure.atime == timing.atime && reading.exposure.astep == timing.astep) {
        return reading;
    }
    const double ratio =
        static_cast<double>(integration_steps(timing.atime, timing.astep)) /
        static_cast<double>(integration_steps(reading.exposure.atime, reading.exposure.astep));
    CountReading scaled = reading;
    scaled.exposure.atime = timing.atime;
    scaled.exposure.astep = timing.astep;
    for (uint32_t& count : scaled.counts) {
        count = static_cast<uint32_t>(std::min(4294967295.0, std::round(count * ratio)));
    }
    return scaled;
}

std::string signed_fixed(double value, int decimals) {
    return (value >= 0.0 ? "+" : "") + format_fixed(value, decimals);
}

class Table {
  public:
    explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    void print(std::ostream& out) const {
        std::vector<std::size_t> widths(rows_.front().size(), 0);
        for (const auto& row : rows_) {
            for (std::size_t c = 0; c < row.size(); ++c)
                widths[c] = std::max(widths[c], row[c].size());
        }
        for (const auto& row : rows_) {
            std::string line;
            for (std::size_t c = 0; c < row.size(); ++c) {
                // First column to the left, numbers to the right, the last (text) to the left.
                const bool left = c == 0 || c + 1 >= row.size() - 1;
                const std::string pad(widths[c] - row[c].size(), ' ');
                line += (c > 0 ? "  " : "") + (left ? row[c] + pad : pad + row[c]);
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out << line << '\n';
        }
    }

  private:
    std::vector<std::vector<std::string>> rows_;
};

// Truth values are what errors are divided by: each must be a positive, finite number.
void check_truth(const std::string& path, const Sample& sample) {
    const auto check = [&](const std::optional<double>& value, const char* field) {
        if (value && !(std::isfinite(*value) && *value > 0.0)) {
            throw ToolError(path + ":" + std::to_string(sample.line) + ": " + field + ": " +
                            format_double(*value, 6) + " is not a positive, finite number");
        }
    };
    check(sample.true_lux, "true_lux");
    check(sample.true_cct_k, "true_cct_K");
}

void run_evaluate(const EvaluateOptions& options) {
    require_input_file(options.calibration, "--calibration");
    require_input_file(options.samples, "--samples");
    const LoadedCalibration sensor = LoadedCalibration::load(options.calibration);
    const std::vector<Sample> samples = read_samples(options.samples);
    for (const Sample& sample : samples) check_truth(options.samples, sample);
    std::size_t skipped = 0;

    ErrorStats cct_percent, cct_kelvin, cct_mired, lux_percent;
    int typed = 0;
    int right_type = 0;
    int invalid = 0;
    int rescaled = 0;
    std::vector<std::string> wrong_type;
    Table table({"sample", "gain", "true CCT", "CCT", "err K", "err mired", "err %", "true lux",
                 "lux", "err %", "best mask", "type"});
    for (const Sample& sample : samples) {
        const CountReading reading = at_calibration_timing(sample.reading, options.timing);
        if (reading.exposure.atime != sample.reading.exposure.atime ||
            reading.exposure.astep != sample.reading.exposure.astep) {
            ++rescaled;
        }
        SampleMeasurement m;
        const LibraryOutcome outcome =
            sensor.measure(sensor.positions_of(reading.counts),
                           static_cast<uint8_t>(reading.exposure.gain_code), m);
        const char* not_a_number = outcome.ok() ? m.non_finite_field() : nullptr;
        if (!outcome.ok() || not_a_number != nullptr) {
            ++skipped;
            warn(options.samples + ":" + std::to_string(sample.line) + ": sample '" + sample.name +
                 "': " +
                 (!outcome.ok()
                      ? "the library cannot measure this sample: " + outcome.reason()
                      : std::string("the library's ") + not_a_number + " is not a number") +
                 " — skipped");
            continue;
        }
        const double lux = m.output.lux;  // what the service reports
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
            const double percent = 100.0 * (lux - *sample.true_lux) / *sample.true_lux;
            lux_percent.add(sample.name, percent);
            row.insert(row.end(), {format_double(*sample.true_lux, 4), format_double(lux, 4),
                                   signed_fixed(percent, 2)});
        } else {
            row.insert(row.end(), {"-", format_double(lux, 4), ""});
        }
        row.push_back(m.mask_name + " (" + m.mask_type + ")");
        if (!sample.true_type.empty()) {
            ++typed;
            const bool ok = m.mask_type == sample.true_type;
            right_type += ok ? 1 : 0;
            if (!ok) wrong_type.push_back(sample.name + " (" + sample.true_type + ")");
            row.push_back(ok ? "right" : "WRONG");
        } else {
            row.push_back("");
        }
        table.add(std::move(row));
    }

    std::cout << "calibration " << options.calibration << ", samples " << options.samples << "\n\n";
    table.print(std::cout);
    std::cout << "\nsummary over " << samples.size() - skipped << " samples";
    if (skipped > 0) std::cout << " (" << skipped << " skipped)";
    if (invalid > 0) std::cout << " (" << invalid << " without a valid CCT)";
    if (rescaled > 0) {
        std::cout << "; " << rescaled << " rescaled to ATIME " << options.timing.atime << ", ASTEP "
                  << options.timing.astep;
    }
    std::cout << ":\n";
    Table summary({"", "median |error|", "worst", "worst sample"});
    const auto add = [&](const std::string& what, const ErrorStats& stats, int decimals) {
        if (stats.empty()) return;
        summary.add({what, format_fixed(stats.median_abs(), decimals),
                     signed_fixed(stats.worst(), decimals), stats.worst_name()});
    };
    add("CCT error (%)", cct_percent, 2);
    add("CCT error (K)", cct_kelvin, 0);
    add("CCT error (mired)", cct_mired, 2);
    add("illuminance error (%)", lux_percent, 2);
    summary.print(std::cout);
    if (typed > 0) {
        std::cout << "best mask of the right type: " << right_type << " of " << typed;
        if (!wrong_type.empty()) {
            std::cout << " (wrong:";
            for (const std::string& name : wrong_type) std::cout << ' ' << name;
            std::cout << ')';
        }
        std::cout << '\n';
    }
    if (skipped > 0) {
        warn(std::to_string(skipped) + " of " + std::to_string(samples.size()) +
             " samples skipped");
        exit_with_status(kExitSamplesSkipped);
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
        "and in summary.\n"
        "A sample the library refuses, or whose lux, CCT or chromaticity is not a number, "
        "is reported with its file, line and name and skipped. Exit status: 0 every sample "
        "evaluated, 1 a file cannot be used (a truth value that is not a positive, finite "
        "number included), 2 the command line is wrong, 3 some samples were skipped.");
    command->add_option("--calibration", options->calibration, "calibration file")->required();
    command
        ->add_option("--samples", options->samples,
                     "samples CSV (name, gain, atime, astep, F1..F8, NIR, Clear; truth columns "
                     "true_lux, true_cct_K, true_type; truth values positive and finite)")
        ->required();
    add_timing_options(*command, options->timing,
                       "the calibration was made for (samples at another are rescaled)");
    command->callback([options] { run_evaluate(*options); });
}

}  // namespace speclight::cli
