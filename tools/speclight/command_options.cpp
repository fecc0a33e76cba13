/*
 * Builds the options that several subcommands share, and the checks on their values. The add
 * functions bind CLI11 options to fields of the caller's structs, so those structs must live until
 * parsing is over; the matching "from" functions turn the parsed fields into a channel order or a
 * sensor model. The validators run during parsing and reject a value as a command line error. The
 * path checks are called later by the commands themselves and throw ToolError instead.
 */
#include "command_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "common/data_paths.h"
#include "common/text_util.h"
#include "common/tool_error.h"

namespace speclight::cli {
using namespace speclight::host;

namespace {

// Shared body of the floating-point checks. A CLI11 validator returns an empty string to accept
// and the error message to refuse. Both captures are copies, since the validator is kept by the
// option and runs long after this call.
CLI::Validator finite_number(const std::string& description,
                             const std::function<bool(double)>& within, const std::string& range) {
    return CLI::Validator(
        [within, range](std::string& text) -> std::string {
            const std::optional<double> value = parse_double(text);
            // Tested before the range, because an infinity would pass "above 0" and NaN needs its
            // own message.
            if (!value || !std::isfinite(*value)) return "'" + text + "' is not a finite number";
            if (!within(*value)) return "'" + text + "' is not " + range;
            return "";
        },
        description);
}

}  // namespace

CLI::Validator finite_positive() {
    return finite_number(
        "POSITIVE", [](double v) { return v > 0.0; }, "above 0");
}

CLI::Validator finite_non_negative() {
    return finite_number(
        "NONNEGATIVE", [](double v) { return v >= 0.0; }, "0 or more");
}

// Both ends are accepted. The messages show the bounds through format_double, while the comparison
// uses the exact values.
CLI::Validator finite_range(double min, double max) {
    const std::string range = "within " + format_double(min, 6) + ".." + format_double(max, 6);
    return finite_number(
        "FLOAT in [" + format_double(min, 6) + " - " + format_double(max, 6) + "]",
        [min, max](double v) { return v >= min && v <= max; }, range);
}

CLI::Validator seed_number() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // The largest 64-bit value has 20 digits, so longer text is refused outright, even
            // when it only has leading zeros. Signs, spaces and decimal points fail the digit
            // test.
            const bool digits = !text.empty() && text.size() <= 20 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE
            // would refuse a good seed. 18446744073709551616 has 20 digits and is caught only by
            // this test.
            errno = 0;
            if (digits) std::strtoull(text.c_str(), nullptr, 10);
            if (!digits || errno == ERANGE) {
                return "'" + text + "' is not a seed (a whole number 0..18446744073709551615)";
            }
            return "";
        },
        "SEED");
}

// The fields' current values become the defaults shown in the help, so a caller that wants others
// must set them before this call.
void add_timing_options(CLI::App& command, TimingOptions& timing, const std::string& what) {
    command
        .add_option("--atime", timing.atime,
                    "ATIME register " + what + " (0.." + std::to_string(kMaxAtime) + ")")
        ->check(CLI::Range(0, kMaxAtime))
        ->capture_default_str();
    command
        .add_option("--astep", timing.astep,
                    "ASTEP register " + what + " (0.." + std::to_string(kMaxAstep) + ")")
        ->check(CLI::Range(0, kMaxAstep))
        ->capture_default_str();
}

void add_channels_option(CLI::App& command, std::string& channels) {
    // Overwrites whatever the caller had in the string; without --channels this default text is
    // what channel_order_from later parses.
    channels = format_channel_order(default_channel_order());
    command
        .add_option("--channels", channels,
                    "channel order of the calibration: the ten names F1..F8, NIR, Clear, "
                    "comma-separated")
        ->capture_default_str();
}

ChannelOrder channel_order_from(const std::string& channels) {
    return parse_channel_order(channels);
}

void add_sensor_options(CLI::App& command, SensorOptions& sensor) {
    command.add_option(kSensorOption, sensor.sensor,
                       "spectral responsivity CSV of the sensor (default: the bundled model, "
                       "data/sensor/as7341_responsivity.csv; its channel parameters from "
                       "NAME_channels.csv beside it)");
    command.add_option(kWindowOption, sensor.window,
                       "transmission CSV (wavelength_nm,transmission, 380..1000 nm) of a cover "
                       "window in front of the sensor, e.g. data/sensor/window_dark_ink.csv");
    command
        .add_option(kUnitSeedOption, sensor.unit_seed,
                    "draw one unit from this seed, with the model's unit-to-unit spreads "
                    "(default: the nominal unit)")
        ->check(seed_number());
}

std::vector<NamedInput> sensor_inputs(const SensorModel& model) {
    return sensor_model_inputs(model, kSensorOption, kWindowOption);
}

SensorModel sensor_model_from(const SensorOptions& sensor) {
    return make_sensor_model(sensor.sensor, sensor.window, sensor.unit_seed);
}

// Checks in order: the path exists, is not a folder, is readable. A folder needs its own test
// because it can pass the read permission check.
void require_input_file(const std::string& path, const std::string& what) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        throw ToolError(what + " '" + path + "': " + std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) throw ToolError(what + " '" + path + "': is a folder");
    if (::access(path.c_str(), R_OK) != 0) {
        throw ToolError(what + " '" + path + "': " + std::strerror(errno));
    }
}

void require_output_name(const std::string& path, const std::string& option,
                         const std::string& what) {
    if (path.empty()) throw ToolError(option + " is empty: name " + what);
}

void require_input_path(const std::string& path, const std::string& what) {
    // The overload with an error code does not throw; a path that cannot be examined therefore
    // also ends in this message.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        throw ToolError(what + " '" + path + "': no such file or folder");
    }
}

}  // namespace speclight::cli
