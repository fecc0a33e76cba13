// Exit statuses of the measuring and checking subcommands beyond those of tool_error.h,
// and the way a subcommand ends the program with one of them after its output is out.
#ifndef SPECLIGHT_CLI_EXIT_STATUS_H
#define SPECLIGHT_CLI_EXIT_STATUS_H

namespace speclight::cli {

// `speclight measure`: every good sample was measured, but at least one line of the
// samples file was bad or one sample could not be measured, and was skipped.
constexpr int kExitSamplesSkipped = 3;

// `speclight check`: the loader would refuse the file (1), the file cannot be read (2).
constexpr int kExitCheckRefused = 1;
constexpr int kExitCheckUnreadable = 2;

// Flushes standard output and standard error and ends the program with `status`. For a
// subcommand whose outcome is a status rather than an error message: main() returns 0
// after a callback that returns normally.
[[noreturn]] void exit_with_status(int status);

}  // namespace speclight::cli

#endif  // SPECLIGHT_CLI_EXIT_STATUS_H
