// Standard output and the messages on standard error, as every subcommand writes them.
//
// Every write to standard output is checked: std::cout writes through a buffer of its
// own straight to file descriptor 1, and a failed or short write throws ToolError
// ("cannot write standard output: REASON") out of the writing statement, so the command
// stops at once and main() ends it with exit code 1 and that message. This covers a full
// device (/dev/full), a closed standard output (`>&-`) and a pipe closed early while
// SIGPIPE is ignored. After a failure further output is dropped.
#ifndef SPECLIGHT_CLI_STANDARD_OUTPUT_H
#define SPECLIGHT_CLI_STANDARD_OUTPUT_H

#include <string>

namespace speclight::cli {

// Puts the checked buffer under std::cout; main() calls it before anything is written.
// A closed descriptor 1 is held by a read-only /dev/null, so that no file the command
// opens later takes its place and every write to it fails.
void install_checked_standard_output();

// Writes out what std::cout holds; throws ToolError when that fails.
void flush_standard_output();

// "speclight measure": the program and the subcommand, the start of every message.
void set_command_name(const std::string& name);
const std::string& command_name();

// "speclight SUBCOMMAND: warning: MESSAGE" and "... error: MESSAGE" on standard error.
void warn(const std::string& message);
void report_error(const std::string& message);

}  // namespace speclight::cli

#endif  // SPECLIGHT_CLI_STANDARD_OUTPUT_H
