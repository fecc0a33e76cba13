// speclight: the host tool of the speclight library, one program with a subcommand per job.
//
// Exit status: 0 on success, 1 when an input file, a value or the environment is at fault
// (the message names the file, line and field), 2 when the command line does not parse.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <string>

#include "commands.h"
#include "common/data_paths.h"
#include "common/tool_error.h"

namespace {

// "speclight simulate": the program and the subcommand that ran, for messages.
std::string command_name(const CLI::App& app) {
    std::string name = "speclight";
    for (const CLI::App* command : app.get_subcommands()) name += " " + command->get_name();
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    namespace cli = speclight::cli;
    CLI::App app{
        "speclight: measurement, calibration checking and plots, sensor simulation, "
        "calibration fitting and evaluation for the AS7341 light-measurement library"};
    app.require_subcommand(1);
    app.add_option_function<std::string>(
        "--data-dir", [](const std::string& dir) { speclight::host::set_data_dir(dir); },
        "the project's data folder (default: $SPECLIGHT_DATA_DIR, else the source tree's "
        "data/)");

    cli::add_measure_command(app);
    cli::add_check_command(app);
    cli::add_plot_command(app);
    cli::add_simulate_command(app);
    cli::add_fit_command(app);
    cli::add_evaluate_command(app);
    cli::add_make_training_command(app);
    cli::add_make_samples_command(app);
    cli::add_trim_command(app);

    // CLI11 would only say that a subcommand is required; name the word it did not know.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data-dir") {
            ++i;
            continue;
        }
        if (arg.empty() || arg[0] == '-') continue;
        bool known = false;
        std::string names;
        for (const CLI::App* command : app.get_subcommands({})) {
            known = known || command->get_name() == arg;
            names += (names.empty() ? "" : ", ") + command->get_name();
        }
        if (!known) {
            std::cerr << "speclight: error: unknown subcommand '" << arg
                      << "' (subcommands: " << names
                      << ")\nRun with --help for more information.\n";
            return speclight::host::kExitUsageError;
        }
        break;
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? speclight::host::kExitOk : speclight::host::kExitUsageError;
    } catch (const speclight::host::ToolError& error) {
        std::cerr << command_name(app) << ": error: " << error.what() << "\n";
        return speclight::host::kExitDataError;
    } catch (const std::exception& error) {
        std::cerr << command_name(app) << ": error: " << error.what() << "\n";
        return speclight::host::kExitDataError;
    }
    return speclight::host::kExitOk;
}
