// speclight plot: SVG pictures of one sample as the library sees it: its reconstructed
// spectrum against the masks, and its chromaticity against the Planckian locus.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "calibration/loaded_calibration.h"
#include "command_options.h"
#include "commands.h"
#include "common/output_file.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/samples_file.h"
#include "model/reference_colorimetry.h"
#include "plot/spectrum_plot.h"
#include "plot/uv_plot.h"
#include "sample_options.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

// What the command line gave for one picture. An empty sample_name and a line of 0 mean that the
// option was not given; `out` gets its default from add_picture().
struct PlotOptions {
    SampleOptions samples;
    std::string sample_name;
    int line = 0;
    std::string out;
};

// One sample ready to be measured. The label names it in the picture and in error messages; counts
// read from a samples file are already in the calibration's channel order.
struct ChosenSample {
    std::string label;
    PositionCounts counts{};
    uint8_t gain_code = 0;
};

// The sample of --counts, or the one of the samples file that --sample or --line names
// (the first one by default). The file streams until it is found.
ChosenSample choose_sample(const PlotOptions& options, const LoadedCalibration& session) {
    ChosenSample chosen;
    // Counts given on the command line win: the samples file is not opened, and --sample and
    // --line are not looked at.
    if (!options.samples.counts.empty()) {
        chosen.label = "--counts " + options.samples.counts;
        chosen.counts = counts_of(options.samples);
        chosen.gain_code = options.samples.gain_code(std::nullopt, session);
        return chosen;
    }
    // `input` is declared before `stream`, which reads from it, and so is destroyed after it.
    SamplesInput input(options.samples.samples_path());
    SamplesReader stream(input.stream(), input.source(), session.channel_order(),
                         SamplesReader::Truth::kIgnore);
    expect_calibration_timing(stream, options.samples.calibration_path());
    Sample sample;
    std::string error;
    for (;;) {
        const SamplesReader::Next next = stream.next(sample, error);
        if (next == SamplesReader::Next::kEnd) break;
        if (next == SamplesReader::Next::kBadLine) {
            // Other bad lines do not matter here; the one asked for does.
            if (options.line > 0 && stream.line() == options.line) throw ToolError(error);
            continue;
        }
        // The name is tested first, then the line; with neither, the first readable sample is
        // taken. Where several samples share a name, the first one wins, because the search stops
        // at a match.
        const bool wanted = !options.sample_name.empty() ? sample.name == options.sample_name
                            : options.line > 0           ? sample.line == options.line
                                                         : true;
        if (!wanted) continue;
        // The sample drawn, not the file's first odd one.
        const SamplesReader::SampleWarnings found = stream.warnings_of(sample);
        // Warnings go to standard error, so they do not mix with an SVG written to standard
        // output.
        for (const std::string* warning : {&found.full_scale, &found.timing}) {
            if (!warning->empty()) std::cerr << "speclight plot: warning: " << *warning << '\n';
        }
        chosen.label = !sample.name.empty()
                           ? sample.name
                           : input.source() + " line " + std::to_string(sample.line);
        // The file may list its channels in another order than the calibration; measure() and
        // view() are given the counts in the calibration's.
        chosen.counts = sample.counts_in(session.channel_order());
        chosen.gain_code = options.samples.gain_code(sample.gain_code, session);
        return chosen;
    }
    // Comes before the messages about a missing sample, so that a failed read is not reported as a
    // sample that is not there.
    input.check_read();
    if (!options.sample_name.empty()) {
        throw ToolError(input.source() + ": no sample is named '" + options.sample_name + "'");
    }
    if (options.line > 0) {
        throw ToolError(input.source() + ": line " + std::to_string(options.line) +
                        " holds no sample");
    }
    throw ToolError(input.source() + ": holds no sample that can be read");
}

void write_svg(const std::string& out, const std::string& svg) {
    // Returns before the "wrote" line, which goes to standard output as well and would end up
    // inside the SVG.
    if (out == "-") {
        std::cout << svg;
        return;
    }
    write_file(out, svg);
    std::cout << "wrote " << out << '\n';
}

// Chosen when a subcommand is registered and carried by its callback to run_plot(), which picks
// the drawing by it.
enum class Picture { kSpectrum, kUv };

// Checks the output name, loads the calibration, measures the chosen sample and writes one
// picture. Every failure before write_svg() leaves by an exception, so no file is written for a
// sample that cannot be drawn.
void run_plot(const PlotOptions& options, Picture picture) {
    require_output_name(options.out, "--out");
    // Done before anything is loaded, so a bad --out costs no work and cannot replace a file about
    // to be read. With --counts no samples file is read, and an empty path takes its place.
    refuse_output_over_input(
        "--out", options.out,
        {{"--calibration", options.samples.calibration_path()},
         {"--samples",
          options.samples.counts.empty() ? options.samples.samples_path() : std::string()}});
    const LoadedCalibration session = LoadedCalibration::load(options.samples.calibration_path());
    const ChosenSample sample = choose_sample(options, session);
    SampleMeasurement measurement;
    SpectrumView view;
    LibraryOutcome outcome = session.measure(sample.counts, sample.gain_code, measurement);
    // The view is asked for only when the measurement succeeded, so the one test below reports
    // whichever of the two calls failed first.
    if (outcome.ok()) outcome = session.view(sample.counts, sample.gain_code, view);
    if (!outcome.ok()) {
        throw ToolError("the library cannot measure " + sample.label + ": " + outcome.reason());
    }
    // A successful outcome does not rule out NaN or infinity, since a calibration holding such
    // values loads. The pointer is null when all fields are finite and otherwise names the field
    // for the message.
    if (const char* field = measurement.non_finite_field()) {
        throw ToolError("the library's " + std::string(field) + " of " + sample.label +
                        " is not a number: there is nothing to draw");
    }
    if (picture == Picture::kSpectrum) {
        write_svg(options.out, spectrum_svg({sample.label, &session, view, measurement}));
    } else {
        // The view gives CIE 1976 coordinates, the diagram uses those of 1960: u is the same in
        // both and v is two thirds of v', so 0.48 becomes 0.32.
        const Uv uv = uv_1960_of_1976(view.colour.u, view.colour.v);
        write_svg(options.out, uv_svg({sample.label, uv.u, uv.v, measurement}));
    }
}

void add_picture(CLI::App& plot, const char* name, const char* description, const char* details,
                 Picture picture, const char* default_out) {
    // The options must outlive this function: CLI11 keeps references to the fields and fills them
    // while parsing. The callback's copy of the shared_ptr keeps them alive as long as the
    // subcommand.
    auto options = std::make_shared<PlotOptions>();
    // Has to be set before capture_default_str() below, which takes the field's value at that
    // moment for the help text.
    options->out = default_out;
    CLI::App* command = plot.add_subcommand(name, description);
    add_sample_options(*command, options->samples);
    CLI::Option* sample_name = command->add_option("--sample", options->sample_name,
                                                   "the sample of the samples file with this name");
    // Refusing 0 and negative numbers leaves 0 free to mean "not given" in choose_sample(), and
    // excluding --sample means that at most one of the two selects.
    command
        ->add_option("--line", options->line,
                     "the sample on this line of the samples file (default: the first sample)")
        ->excludes(sample_name)
        ->check(CLI::PositiveNumber);
    command->add_option("-o,--out", options->out, "SVG file to write, '-' for standard output")
        ->capture_default_str();
    command->footer(std::string(details) + "\nExamples:\n  speclight plot " + name +
                    "\n  speclight plot " + name + " --sample D55_500lx --out " + default_out +
                    "\n  speclight plot " + name +
                    " --counts 2540,4630,7134,8807,9506,9838,12882,13897,11780,30527 --gain 10 "
                    "--out - > " +
                    default_out + "\n");
    // Runs during parsing, once this subcommand's options are filled in, so a ToolError from
    // run_plot() leaves through the parse call.
    command->callback([options, picture] { run_plot(*options, picture); });
}

}  // namespace

// Registers `plot` with its two pictures. Each add_picture() call makes its own PlotOptions, so
// the subcommands share no values, and the default file names differ.
void add_plot_command(CLI::App& app) {
    CLI::App* plot = app.add_subcommand(
        "plot", "Draw one sample as the library sees it, as an SVG picture (spectrum or uv)");
    // `plot` has no action of its own; without a picture named after it, parsing fails with an
    // error instead of doing nothing.
    plot->require_subcommand(1);
    add_picture(
        *plot, "spectrum",
        "The reconstructed spectrum of one sample with its best mask and the band of "
        "all masks",
        "The spectrum the library reconstructs for the sample (380..1000 nm), with the "
        "best mask scaled to the sample's mean over 380..750 nm and the band between "
        "the envelopes of all masks, scaled the same way: what the classification "
        "compares. The title gives lux, CCT, Duv and the best mask's name. The y axis follows "
        "the sample (the masks are clipped to it); notes below the axes say where the "
        "reconstruction dips below zero.",
        Picture::kSpectrum, "spectrum.svg");
    add_picture(*plot, "uv", "The chromaticity of one sample on the CIE 1960 uv diagram",
                "The sample's (u, v) with the Planckian locus, the isotemperature lines of "
                "XYZtoCCT_2 (by which the library finds the CCT) and the Duv = 0.05 limits "
                "beyond which the library calls the CCT not valid. The title gives u, v, CCT "
                "and Duv. A sample far outside the spectral locus is pinned to the frame's "
                "edge, with a note giving its (u, v).",
                Picture::kUv, "uv.svg");
}

}  // namespace speclight::cli
