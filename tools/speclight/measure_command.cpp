// speclight measure: samples through the library's set-up, measurement and classification,
// as the colour-sensor service runs them, one line of output per sample.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "calibration/loaded_calibration.h"
#include "commands.h"
#include "common/tool_error.h"
#include "exit_codes.h"
#include "io/samples_file.h"
#include "measurement_output.h"
#include "progress_bar.h"
#include "sample_options.h"
#include "standard_output.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

// Bad lines beyond these are counted, not shown: a broken file of a million lines should
// not bury the summary.
constexpr uint64_t kReportedBadLines = 20;

struct MeasureOptions {
    SampleOptions samples;
    std::string input;   // the positional SAMPLES argument
    std::string format;  // empty: a table on a terminal, else CSV
};

OutputFormat output_format(const std::string& name) {
    if (name == "table") return OutputFormat::kTable;
    if (name == "csv") return OutputFormat::kCsv;
    if (name == "json") return OutputFormat::kJson;
    return isatty(STDOUT_FILENO) == 1 ? OutputFormat::kTable : OutputFormat::kCsv;
}

// Why a measurement is not a result: the library refused the sample, or what it gave is
// not a number (a calibration holding NaN or infinity loads, and gives such results).
// Empty for a result.
std::string unusable(const LibraryOutcome& outcome, const SampleMeasurement& m) {
    if (!outcome.ok()) return "the library cannot measure this sample: " + outcome.reason();
    if (const char* field = m.non_finite_field()) {
        return std::string("the library's ") + field +
               " is not a number (does the calibration hold NaN or infinity? 'speclight "
               "check' tells)";
    }
    return "";
}

void measure_counts(const MeasureOptions& options, const LoadedCalibration& calibration,
                    MeasurementWriter& writer) {
    SampleMeasurement m;
    const LibraryOutcome outcome = calibration.measure(
        counts_of(options.samples), options.samples.gain_code(std::nullopt, calibration), m);
    const std::string why = unusable(outcome, m);
    if (!why.empty()) throw ToolError("--counts " + options.samples.counts + ": " + why);
    writer.write(0, kCountsSampleName, m);
    writer.finish();
}

void measure_samples(const std::string& path, const MeasureOptions& options,
                     const LoadedCalibration& calibration, MeasurementWriter& writer) {
    SamplesInput input(path);
    const ChannelOrder order = calibration.channel_order();
    SamplesReader stream(input.stream(), input.source(), order, SamplesReader::Truth::kIgnore);
    ProgressBar progress(input.size());
    const bool output_on_terminal = isatty(STDOUT_FILENO) == 1;

    uint64_t measured = 0;
    uint64_t skipped = 0;
    const auto skip = [&](const std::string& message) {
        if (++skipped <= kReportedBadLines) {
            progress.clear();
            warn(message + " — skipped");
            if (skipped == kReportedBadLines) {
                warn("further skipped lines are counted, not shown");
            }
        }
    };
    Sample sample;
    SampleMeasurement m;
    std::string error;
    for (;;) {
        const SamplesReader::Next next = stream.next(sample, error);
        if (next == SamplesReader::Next::kEnd) break;
        if (next == SamplesReader::Next::kBadLine) {
            skip(error);
            continue;
        }
        if (const std::string warning = stream.take_warning(); !warning.empty()) {
            progress.clear();
            std::cerr << "speclight measure: warning: " << warning << '\n';
        }
        const LibraryOutcome outcome = calibration.measure(
            sample.counts_in(order), options.samples.gain_code(sample.gain_code, calibration), m);
        const std::string why = unusable(outcome, m);
        if (!why.empty()) {
            skip(input.source() + ":" + std::to_string(sample.line) +
                 (sample.name.empty() ? "" : ": sample '" + sample.name + "'") + ": " + why);
            continue;
        }
        if (output_on_terminal) progress.clear();
        writer.write(sample.line, sample.name, m);
        ++measured;
        progress.update(stream.bytes_read(), measured + skipped);
    }
    writer.finish();
    progress.clear();
    input.check_read();
    if (skipped > 0) {
        warn(std::to_string(skipped) + " of " + std::to_string(measured + skipped) +
             " samples skipped");
        exit_with_status(kExitSamplesSkipped);
    }
}

void run_measure(const MeasureOptions& options) {
    const LoadedCalibration calibration =
        LoadedCalibration::load(options.samples.calibration_path());
    const std::unique_ptr<MeasurementWriter> writer =
        make_measurement_writer(output_format(options.format), std::cout);
    if (!options.samples.counts.empty()) {
        measure_counts(options, calibration, *writer);
        return;
    }
    const std::string path = options.input.empty() ? options.samples.samples_path() : options.input;
    measure_samples(path, options, calibration, *writer);
}

}  // namespace

void add_measure_command(CLI::App& app) {
    auto options = std::make_shared<MeasureOptions>();
    CLI::App* command = app.add_subcommand(
        "measure",
        "Measure samples as the colour-sensor service does: lux, CCT, Duv, x, y, the best "
        "mask and the packed output record of every sample");
    CLI::Option* samples = add_sample_options(*command, options->samples);
    command
        ->add_option("SAMPLES", options->input,
                     "samples CSV, or '-' for standard input (the same as --samples)")
        ->excludes(samples)
        ->excludes(command->get_option("--counts"));
    command
        ->add_option("--format", options->format,
                     "table, csv or json (default: table on a terminal, else csv)")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    command->footer(
        "The calibration file goes through the library's loader and mask preparation, as "
        "at set-up; every sample through the CCT and lux pipeline and the classification "
        "pipeline, whose results the measurement entry point CalcAS7341CCTAndLux packs "
        "(out.* are its record, bit for bit).\n"
        "A samples file has a header row naming the count columns F1..F8, NIR, Clear (any "
        "order; optional columns name and gain, others are not read), or no header and ten "
        "counts per line in the calibration's channel positions, as --counts takes them. "
        "Its lines stream: a file of any length is measured in bounded memory, with a "
        "progress line on standard error when that is a terminal. A bad line, or a sample "
        "the library cannot measure or whose lux, CCT or chromaticity is not a number, is "
        "reported with its line and field and skipped.\n"
        "Output columns, the same in every format and order: line (0 for --counts), name "
        "('counts' for --counts), lux, CCT in K ('-' in the table when not valid), valid, "
        "Duv, x, y (CIE 1931), the mask-weighted CCT, the similarity (100 = the shape of a "
        "mask), output lux, cct and valid (the packed record of CalcAS7341CCTAndLux: cct = "
        "whole mask-weighted CCT + measured CCT / 100000), the best mask's type and name. "
        "CSV and JSON give every number in full; JSON is one array with one object per "
        "line.\n"
        "Exit status: 0 every sample measured, 1 the calibration or the samples file cannot "
        "be used, the --counts sample cannot be measured, or standard output cannot be "
        "written, 2 the command line is wrong, 3 some samples were skipped (the others are "
        "measured).\n"
        "Examples:\n"
        "  speclight measure\n"
        "  speclight measure --counts 2540,4630,7134,8807,9506,9838,12882,13897,11780,30527 "
        "--gain 10\n"
        "  speclight measure --format json my_samples.csv\n"
        "  cat samples.csv | speclight measure --calibration my.xml -\n");
    command->callback([options] { run_measure(*options); });
}

}  // namespace speclight::cli
