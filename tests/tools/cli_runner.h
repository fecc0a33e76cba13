// Runs the built speclight program as a child process, for the tests of its command line.
#ifndef SPECLIGHT_TESTS_TOOLS_CLI_RUNNER_H
#define SPECLIGHT_TESTS_TOOLS_CLI_RUNNER_H

#include <string>
#include <vector>

namespace speclight::host::test {

struct CliResult {
    int status = -1;  // exit status; -1 when the program did not exit normally (a crash)
    std::string out;
    std::string err;
};

// speclight ARGS... < stdin_path, each argument quoted for the shell.
CliResult run_cli(const std::vector<std::string>& args,
                  const std::string& stdin_path = "/dev/null");

// The program run as a child process with its output discarded: its exit status (-1 when
// it did not exit normally) and its peak resident size in KiB (wait4).
struct ChildRun {
    int status = -1;
    long max_rss_kib = 0;
};
ChildRun run_cli_measured(const std::vector<std::string>& args);

// Whether a child's peak resident size tells the program's own memory: not under a
// sanitizer (its runtime's memory dominates) nor under valgrind (the child is forked from
// the instrumented test process, whose image counts until the program is started).
bool child_memory_is_measurable();

// A new empty folder under the test temporary directory.
std::string make_temp_dir(const std::string& name);

std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);

// The project's source tree and the tests' fixtures.
std::string source_path(const std::string& relative);

// The line (from 1) of the first line of the bundled example calibration that holds
// `text`, as ":N" for the messages that name file and line; fails the test when none does.
// The file's header comment changes with its fit, so tests do not count its lines.
std::string example_line(const std::string& text);
std::string fixture_path(const std::string& name);

}  // namespace speclight::host::test

#endif  // SPECLIGHT_TESTS_TOOLS_CLI_RUNNER_H
