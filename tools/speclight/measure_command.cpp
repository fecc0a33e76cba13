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
#include "measure_pipeline.h"
#include "measurement_output.h"
#include "progress_bar.h"
#include "sample_options.h"
#include "standard_output.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

// Registers the measure subcommand and runs it once the command line is parsed. The parsed options
// choose between two paths after the calibration is loaded: one sample given with --counts,
// measured directly, or a samples input streamed through measure_stream. Both judge a result with
// the same unusable() test and print through a MeasurementWriter. They differ on failure: an
// unusable --counts sample ends the run with an error, while a bad line in a stream is skipped and
// tallied, and the tally decides the exit status.
struct MeasureOptions {
    SampleOptions samples;
    std::string input;   // the positional SAMPLES argument
    std::string format;  // empty: a table on a terminal, else CSV
    unsigned threads = default_measure_threads();
};

// An empty name, which is what a missing --format leaves, falls through to the terminal test:
// output piped into another program becomes CSV, on a terminal a table.
OutputFormat output_format(const std::string& name) {
    if (name == "table") return OutputFormat::kTable;
    if (name == "csv") return OutputFormat::kCsv;
    if (name == "json") return OutputFormat::kJson;
    return isatty(STDOUT_FILENO) == 1 ? OutputFormat::kTable : OutputFormat::kCsv;
}

// Nothing is written before the sample is measured or the samples file is open and holds a
// first line: a refused --counts or an unreadable file leaves the output empty, not a header.
void measure_counts(const MeasureOptions& options, const LoadedCalibration& calibration) {
    SampleMeasurement m;
    // No row supplies a gain here, hence the nullopt; the streaming path passes each sample's own
    // gain_code in its place.
    const LibraryOutcome outcome = calibration.measure(
        counts_of(options.samples), options.samples.gain_code(std::nullopt, calibration), m);
    const std::string why = unusable(outcome, m);
    if (!why.empty()) throw ToolError("--counts " + options.samples.counts + ": " + why);
    MeasurementWriter writer(output_format(options.format), std::cout);
    writer.write(0, kCountsSampleName, m);
    writer.finish();
}

// Streams the input through the pipeline, finishes the output, and only then judges the run by its
// tally.
void measure_samples(const std::string& path, const MeasureOptions& options,
                     const LoadedCalibration& calibration) {
    // Declared before the reader, which works on its stream and source name, so that it is
    // destroyed after it.
    SamplesInput input(path);
    SamplesReader stream(input.stream(), input.source(), calibration.channel_order(),
                         SamplesReader::Truth::kIgnore);
    // Comes before the writer is made, so a refusal here leaves the output empty.
    expect_calibration_timing(stream, options.samples.calibration_path());
    MeasurementWriter writer(output_format(options.format), std::cout);
    ProgressBar progress(input.size());
    InputWaiting input_waiting;
    // Left empty for an input that is not live: chunks then end only by their line or byte limit,
    // or at the end of the input, and the output is not flushed after each one.
    if (input.live()) input_waiting = [&input] { return input.input_waiting(); };
    const MeasureTally tally = measure_stream(stream, calibration, options.samples, writer,
                                              progress, options.threads, input_waiting);
    writer.finish();
    progress.clear();
    // Asked after finish(), so the rows measured before a read failure are already written, and
    // before the tally, so that an error thrown here takes the place of the skip summary.
    input.check_read();
    // Bad lines count as skipped too. With 5 skipped and 0 measured the run fails; with 0 of both,
    // neither test holds and the function returns normally.
    if (tally.skipped > 0 && tally.measured == 0) {
        // Exit 3 promises the others were measured: with none, the run gave no data at all.
        throw ToolError(tally.skipped == 1 ? std::string("the one sample could not be measured")
                                           : "none of the " + std::to_string(tally.skipped) +
                                                 " samples could be measured");
    }
    if (tally.skipped > 0) {
        // The total is the sum of both counts: 97 measured and 3 skipped give '3 of 100 samples
        // skipped'.
        warn(std::to_string(tally.skipped) + " of " +
             std::to_string(tally.measured + tally.skipped) + " samples skipped");
        // Stays last, when the output is finished and the progress line cleared.
        exit_with_status(kExitSamplesSkipped);
    }
}

// Loads the calibration first for both paths, so one that cannot be loaded ends the run before any
// sample is read.
void run_measure(const MeasureOptions& options) {
    const LoadedCalibration calibration =
        LoadedCalibration::load(options.samples.calibration_path());
    if (!options.samples.counts.empty()) {
        measure_counts(options, calibration);
        return;
    }
    // The positional argument and --samples exclude each other, so this fallback never has to
    // choose between two given paths.
    const std::string path = options.input.empty() ? options.samples.samples_path() : options.input;
    measure_samples(path, options, calibration);
}

}  // namespace

void add_measure_command(CLI::App& app) {
    // CLI11 keeps references to these fields and fills them during the parse, after this function
    // has returned; the callback's copy of the pointer keeps them alive until then.
    auto options = std::make_shared<MeasureOptions>();
    CLI::App* command = app.add_subcommand(
        "measure",
        "Measure samples as the colour-sensor service does: lux, CCT, Duv, x, y, the best "
        "mask and the packed output record of every sample");
    // Has to come before SAMPLES is added: it registers --counts, which get_option looks up below
    // and throws if it does not find.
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
    // The range refuses 0 during the parse. 1 takes the path without extra threads; 4 starts a
    // reader and four workers, while the calling thread writes.
    command
        ->add_option("--threads", options->threads,
                     "threads that measure a samples file (default: the number of processors; "
                     "1 measures on the one thread that reads and writes)")
        ->check(CLI::Range(1u, kMaxMeasureThreads));
    command->footer(
        "The calibration file goes through the library's loader and mask preparation, as "
        "at set-up; every sample through the CCT and lux pipeline and the classification "
        "pipeline, whose results the measurement entry point CalcAS7341CCTAndLux packs "
        "(out.* are its record, bit for bit).\n"
        "A samples file has a header row naming the count columns F1..F8, NIR, Clear (any "
        "order; optional columns name, gain, atime and astep; others are not read, but a name "
        "that differs from one of these only in case is refused), or no header and ten "
        "counts per line in the calibration's channel positions, as --counts takes them. "
        "Its lines stream: a file of any length is measured in bounded memory, with a "
        "progress line on standard error when that is a terminal. A bad line, or a sample "
        "the library cannot measure or whose lux, CCT or chromaticity is not a number, is "
        "reported with its line and field and skipped.\n"
        "With --threads N, N threads measure the samples (a reader and a writer thread "
        "beside them), chunks of lines at a time: the output, the messages and the exit "
        "status are the same, byte for byte, for every N.\n"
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
    // Runs inside app.parse in main, so a ToolError thrown by the run reaches the handlers there.
    command->callback([options] { run_measure(*options); });
}

}  // namespace speclight::cli
