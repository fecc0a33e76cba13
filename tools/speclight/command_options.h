// Options that several subcommands share, with the same names and defaults everywhere.
#ifndef SPECLIGHT_CLI_COMMAND_OPTIONS_H
#define SPECLIGHT_CLI_COMMAND_OPTIONS_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "common/channel_order.h"
#include "common/output_file.h"
#include "model/sensor_model.h"

namespace speclight::cli {
using namespace speclight::host;

// The integration time, by default the bundled example's (io/exposure.h).
struct TimingOptions {
    int atime = kExampleAtime;
    int astep = kExampleAstep;
};
void add_timing_options(CLI::App& command, TimingOptions& timing, const std::string& what);

// --channels LIST (the calibration's channel order, default F1..F8, NIR, Clear).
void add_channels_option(CLI::App& command, std::string& channels);
ChannelOrder channel_order_from(const std::string& channels);

// The modelled sensor of the generators: --sensor FILE (default: the bundled sensor
// model), --window FILE (a cover window in front), --unit-seed N (one unit drawn with the
// model's spreads; default: the nominal unit).
struct SensorOptions {
    std::string sensor;
    std::string window;
    std::optional<uint64_t> unit_seed;
};
void add_sensor_options(CLI::App& command, SensorOptions& sensor);
SensorModel sensor_model_from(const SensorOptions& sensor);
// The options' names, for the host library's messages.
constexpr const char* kSensorOption = "--sensor";
constexpr const char* kWindowOption = "--window";
constexpr const char* kUnitSeedOption = "--unit-seed";
// The files of the sensor model in use, named by these options (sensor_model_inputs).
std::vector<NamedInput> sensor_inputs(const SensorModel& model);

// Number checks for options. CLI11's own (CLI::PositiveNumber, CLI::Range) compare the
// value, and every comparison with NaN is false, so "nan" passed them and then went
// through the command as no value at all; these refuse what is not a finite number.
CLI::Validator finite_positive();
CLI::Validator finite_non_negative();
CLI::Validator finite_range(double min, double max);
// A seed as written: a whole number 0..18446744073709551615. CLI11 reads "-1" as the
// largest seed and a larger number as the largest too, which would draw another unit or
// other noise than the one asked for, without a word.
CLI::Validator seed_number();

// An input file named by an option: a missing file, a folder or a file that cannot be
// opened is the command's error (exit 1, "OPTION 'PATH': REASON"), not the option
// parser's. `what` names it in the message: "--lights", "the spectrum".
void require_input_file(const std::string& path, const std::string& what);
// An output named by an option must have a name: `--out "$UNIT_XML"` with the variable
// unset would otherwise be a run that writes nothing, or writes standard output, and says
// it succeeded. Throws ToolError ("OPTION is empty: name WHAT", exit 1).
void require_output_name(const std::string& path, const std::string& option,
                         const std::string& what = "the file to write ('-' for standard output)");
// An input that may be a file or a folder (a training set and its folder form): one
// that does not exist is the command's to report, as every command reports it.
void require_input_path(const std::string& path, const std::string& what);

}  // namespace speclight::cli

#endif  // SPECLIGHT_CLI_COMMAND_OPTIONS_H
