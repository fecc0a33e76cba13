// The subcommands of the speclight program. Each adds itself to the program's CLI11 App:
// its options, its help text and the callback that runs it. A callback reports faults by
// throwing ToolError (tool_error.h); main() turns them into a message and an exit status.
//
// To add a subcommand: write <name>_command.cpp with add_<name>_command(), declare it here, and
// call it from main().
#ifndef SPECLIGHT_CLI_COMMANDS_H
#define SPECLIGHT_CLI_COMMANDS_H

namespace CLI {
class App;
}

namespace speclight::cli {

void add_simulate_command(CLI::App& app);
void add_fit_command(CLI::App& app);
void add_evaluate_command(CLI::App& app);
void add_make_training_command(CLI::App& app);
void add_make_samples_command(CLI::App& app);
void add_measure_command(CLI::App& app);
void add_check_command(CLI::App& app);
void add_plot_command(CLI::App& app);
void add_trim_command(CLI::App& app);

}  // namespace speclight::cli

#endif  // SPECLIGHT_CLI_COMMANDS_H
