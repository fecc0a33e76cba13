// speclight: the host tool of the speclight library, one program with a subcommand per job.
//
// Exit codes: exit_codes.h (and the table in tools/README.md).
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "commands.h"
#include "common/data_paths.h"
#include "common/interrupt_cleanup.h"
#include "common/tool_error.h"
#include "exit_codes.h"
#include "standard_output.h"

// Sets up output, interrupt clean-up and the data folder search, registers the subcommands with
// CLI11, then lets the parse run the chosen one. A subcommand such as measure hangs its work on a
// callback, so app.parse is where that work happens and where its exceptions surface. The handlers
// at the end turn those exceptions into exit codes. The argument scan before the parse gives a
// misspelt subcommand a clearer message.
int main(int argc, char** argv) {
    namespace cli = speclight::cli;
    cli::install_checked_standard_output();
    speclight::host::install_interrupt_cleanup();
    speclight::host::look_for_data_beside_program(true);
    CLI::App app{
        "speclight: measurement, calibration checking and plots, sensor simulation, "
        "calibration fitting and evaluation for the AS7341 light-measurement library"};
    app.require_subcommand(1);
    // CLI11 calls this during the parse, before the subcommand's callback, so the running command
    // sees the folder; the registration calls below run earlier and do not.
    app.add_option_function<std::string>(
        "--data-dir", [](const std::string& dir) { speclight::host::set_data_dir(dir); },
        "the project's data folder (default: $SPECLIGHT_DATA_DIR, else the installed "
        "share/speclight/data beside the program's bin/, else the source tree's data/)");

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
        // The value is a word of its own and must not be taken for the subcommand: in '--data-dir
        // d measure' the scan steps over d and checks measure.
        if (arg == "--data-dir") {
            ++i;
            continue;
        }
        if (arg.empty() || arg[0] == '-') continue;
        bool known = false;
        std::string names;
        // The empty filter gives every registered subcommand; with no argument CLI11 gives the
        // parsed ones, none so far.
        for (const CLI::App* command : app.get_subcommands({})) {
            known = known || command->get_name() == arg;
            names += (names.empty() ? "" : ", ") + command->get_name();
        }
        if (!known) {
            std::cerr << "speclight: error: unknown subcommand '" << arg
                      << "' (subcommands: " << names
                      << ")\nRun with --help for more information.\n";
            return cli::kExitUsageError;
        }
        cli::set_command_name("speclight " + arg);
        break;
    }

    try {
        app.parse(argc, argv);
        cli::flush_standard_output();
    } catch (const CLI::ParseError& error) {
        try {
            const int status = app.exit(error);
            cli::flush_standard_output();
            // CLI11 has a code per kind of error; all but 0, which --help gives, become the one
            // usage code.
            return status == 0 ? cli::kExitOk : cli::kExitUsageError;
        } catch (const std::exception& failure) {
            cli::report_error(failure.what());  // --help onto a full device
            return cli::kExitDataError;
        }
    } catch (const std::bad_alloc&) {
        cli::report_error("out of memory");  // what() is only "std::bad_alloc"
        return cli::kExitDataError;
    } catch (const std::exception& error) {
        cli::report_error(error.what());
        return cli::kExitDataError;
    }
    return cli::kExitOk;
}
