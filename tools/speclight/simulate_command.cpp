// speclight simulate: the counts that the modelled sensor reports for a spectrum.
#include <CLI/CLI.hpp>
#include <cmath>
#include <iostream>
#include <optional>

#include "calibration/loaded_calibration.h"
#include "command_options.h"
#include "commands.h"
#include "common/data_paths.h"
#include "common/output_file.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/count_columns.h"
#include "io/spectrum_file.h"
#include "model/generated_counts.h"
#include "model/reference_colorimetry.h"
#include "model/sensor_model.h"
#include "standard_output.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

// Filled by CLI11 during the parse and read by run_simulate. A lux of 0 means the spectrum is not
// scaled, and the seed is optional so that seed 0 still asks for noise.
struct SimulateOptions {
    std::string spectrum;
    // Kept as text because it holds either a code or the word "auto", which can be resolved only
    // once the model and the spectrum are known.
    std::string gain;
    TimingOptions timing;
    double lux = 0.0;
    std::optional<uint64_t> noise_seed;
    std::string channels;
    std::string calibration;
    SensorOptions sensor;
    std::string out;
};

// The order of the calibration's channel list, refusing a list that names a channel twice.
ChannelOrder channel_order_of(const std::string& calibration_path) {
    // The round trip through text is there for its check: parse_channel_order refuses a repeated
    // channel, and the catch puts the calibration's path in front of that error. A failure of the
    // load itself is outside the try and passes through without the prefix.
    const ChannelOrder order = LoadedCalibration::load(calibration_path).channel_order();
    try {
        return parse_channel_order(format_channel_order(order));
    } catch (const ToolError& error) {
        throw ToolError("'" + calibration_path + "': " + error.what());
    }
}

// Checks the paths first, then computes, and writes the output as the last step, so an error on
// the way leaves no partial CSV.
void run_simulate(const SimulateOptions& options) {
    require_input_file(options.spectrum, "the spectrum");
    const SensorModel model = sensor_model_from(options.sensor);
    // Collects the files this run reads, the sensor model's included, so that --out can be
    // compared with them before anything is written. A new input file option has to be added to
    // this list too.
    std::vector<NamedInput> inputs = sensor_inputs(model);
    inputs.push_back({"the spectrum", options.spectrum});
    inputs.push_back({"--calibration", options.calibration});
    refuse_output_over_input("--out", options.out, inputs);
    // A calibration file takes precedence: with one given, the --channels text is not looked at.
    const ChannelOrder order = options.calibration.empty() ? channel_order_from(options.channels)
                                                           : channel_order_of(options.calibration);
    const SpectrumFile file = read_spectrum_file(options.spectrum);
    require_full_range(file, options.spectrum);
    Spectrum irradiance = file.values;
    // Scaling comes before the gain is chosen and the counts are simulated, since both depend on
    // the light level: a spectrum scaled to ten times the light may need a lower automatic gain.
    if (options.lux > 0.0) irradiance = scaled_to_lux(irradiance, options.lux, options.spectrum);

    CountReading reading;
    reading.exposure.atime = options.timing.atime;
    reading.exposure.astep = options.timing.astep;
    // The dereference relies on the --gain validator, which lets through only "auto" or text that
    // parse_integer accepts; a caller that fills the options another way must keep to that.
    reading.exposure.gain_code =
        options.gain == "auto"
            ? auto_gain_code(model, irradiance, options.timing.atime, options.timing.astep)
            : static_cast<int>(*parse_integer(options.gain));
    // Lives outside the try block because simulate_counts gets a pointer to it; without a seed
    // that pointer is null and no noise source is passed.
    std::optional<ShotNoise> noise;
    if (options.noise_seed) noise.emplace(*options.noise_seed);
    try {
        reading.counts =
            simulate_counts(model, irradiance, reading.exposure, noise ? &*noise : nullptr);
    } catch (const ToolError& error) {
        throw ToolError(options.spectrum + ": " + error.what());
    }

    // Saturation is reported but does not stop the command: the warning goes to standard error and
    // the row is still written.
    const std::string saturated = full_scale_warning(reading, order);
    if (!saturated.empty()) warn(saturated);

    // Header and fields are given the same order, which keeps each count under its own channel
    // name.
    const std::string text = count_header(order) + "\n" + count_fields(reading, order) + "\n";
    write_file(options.out.empty() ? "-" : options.out, text);
}

}  // namespace

// The options live in a shared_ptr because the parse, and the callback after it, run when this
// function has long returned; the callback's copy keeps alive the fields CLI11 writes to.
void add_simulate_command(CLI::App& app) {
    auto options = std::make_shared<SimulateOptions>();
    CLI::App* command =
        app.add_subcommand("simulate", "The ten counts the modelled sensor reports for a spectrum");
    command->footer(
        "The spectrum is a CSV of wavelength (nm) and spectral irradiance (W/m²/nm), one row "
        "per nanometre, covering at least 380..780 nm (0 is assumed where it ends; a file that "
        "ends before "
        "1000 nm still at 10 % of its peak or more is refused). Prints "
        "a CSV header and one row: gain, atime, astep and the counts in the calibration's "
        "channel order.");
    command->add_option("spectrum", options->spectrum, "spectrum CSV file")->required();
    command
        ->add_option("--gain", options->gain,
                     "gain code 0..10 (0.5x..512x), or 'auto' for the highest that keeps every "
                     "channel within 80 % of full scale")
        ->required()
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                // As a CLI11 check, this accepts with an empty string and refuses with a message.
                // "auto" has to be tested before the number parse, and -1 gets the same refusal as
                // text that is no number.
                if (value == "auto") return std::string();
                const auto code = parse_integer(value);
                if (!code || *code < 0 || *code > kMaxGainCode) {
                    return "not a gain code 0..10 or 'auto'";
                }
                return std::string();
            },
            "CODE|auto", "gain code"));
    add_timing_options(*command, options->timing, "of the integration");
    command
        ->add_option("--lux", options->lux,
                     "scale the spectrum to this illuminance first (then its units do not "
                     "matter)")
        ->check(finite_positive());
    command
        ->add_option("--noise-seed", options->noise_seed,
                     "add the sensor's noise (shot noise, dark offset, read noise) drawn "
                     "from this seed")
        ->check(seed_number());
    add_channels_option(*command, options->channels);
    command->add_option("--calibration", options->calibration,
                        "take the channel order from this calibration file instead");
    add_sensor_options(*command, options->sensor);
    command->add_option("--out", options->out,
                        "write the CSV to this file instead of standard output ('-')");
    command->callback([options, command] {
        // Only an --out that was typed is checked, since leaving it out is valid and means
        // standard output. Testing the string for emptiness could not tell an omitted option from
        // an empty name.
        if (command->count("--out") > 0) require_output_name(options->out, "--out");
        run_simulate(*options);
    });
}

}  // namespace speclight::cli
