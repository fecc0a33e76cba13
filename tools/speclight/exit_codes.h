// Every exit code of the `speclight` command, in one place (tools/README.md tables them
// with the message forms), and the way a subcommand ends the program with one of them.
#ifndef SPECLIGHT_CLI_EXIT_CODES_H
#define SPECLIGHT_CLI_EXIT_CODES_H

namespace speclight::cli {

// Every command.
constexpr int kExitOk = 0;
// A fault in an input file, a value or the environment: a file that is missing, a folder,
// unreadable, malformed or too large; an output that cannot be written (standard output
// included); a value out of range. The message names file, line and field.
constexpr int kExitDataError = 1;
// A command line that does not parse.
constexpr int kExitUsageError = 2;
// `measure`, `evaluate`: every good sample was measured, but the library refused a sample
// or gave a result that is not a number (or, for `measure`, a line of the samples file was
// bad), and that sample was skipped. A bad line is `evaluate`'s error (kExitDataError).
constexpr int kExitSamplesSkipped = 3;

// `check`: the loader would load the file (0), refuse it (1), or it cannot be read (2). Its
// 1 is a verdict on the file, so a failed standard output is 2, not kExitDataError: a line
// script must not take a good calibration for a bad one because its log was full.
constexpr int kExitCheckLoads = 0;
constexpr int kExitCheckRefused = 1;
constexpr int kExitCheckUnreadable = 2;

// Flushes standard output (a failed flush ends the program with `output_failed` and its
// message instead) and standard error, and ends the program with `status`. For a
// subcommand whose outcome is a status rather than an error message.
[[noreturn]] void exit_with_status(int status, int output_failed = kExitDataError);

}  // namespace speclight::cli

#endif  // SPECLIGHT_CLI_EXIT_CODES_H
