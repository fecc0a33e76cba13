/*
 * Starts the command-line program in two ways and supplies the temporary folders, file contents
 * and paths that tests need around it. run_cli goes through a shell to redirect the streams and
 * hands back the captured text, while run_cli_measured forks and executes directly, so the
 * resource usage is not that of a shell in between. Helpers that cannot do their work record a
 * test failure instead of throwing.
 */
#include "cli_runner.h"

#include <algorithm>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace speclight::host::test {
namespace {

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and reopens. For example, it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

ChildRun run_cli_measured(const std::vector<std::string>& args) {
    std::vector<std::string> copies = args;
    std::string program = SPECLIGHT_CLI_PATH;
    // execv takes mutable pointers and a null terminator. They point into program and copies, so
    // neither may change before the call.
    std::vector<char*> argv{program.data()};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ChildRun run;
    const pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers
        // inherited from the test process, and the parent sees status 127.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) return run;
    run.status = WEXITSTATUS(status);
    run.max_rss_kib = usage.ru_maxrss;
    return run;
}

bool child_memory_is_measurable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    // valgrind preloads its own libraries into the program it runs.
    const char* preload = std::getenv("LD_PRELOAD");
    return preload == nullptr || std::string(preload).find("vgpreload") == std::string::npos;
#endif
}

CliResult run_cli(const std::vector<std::string>& args, const std::string& stdin_path) {
    const std::string err_dir = make_temp_dir("stderr");
    const std::string err_path = err_dir + "/stderr.txt";
    std::string command = shell_quote(SPECLIGHT_CLI_PATH);
    for (const std::string& arg : args) command += " " + shell_quote(arg);
    // popen captures only standard output, so standard error goes to a file, read after pclose has
    // waited for the command.
    command += " 2>" + shell_quote(err_path) + " <" + shell_quote(stdin_path);

    CliResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, read);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = read_text(err_path);
    std::error_code ignored;
    std::filesystem::remove_all(err_dir, ignored);
    return result;
}

std::string make_temp_dir(const std::string& name) {
    std::string pattern = ::testing::TempDir() + "/speclight_" + name + "_XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a folder from " << pattern;
        return ::testing::TempDir();
    }
    return pattern;
}

// A file that cannot be opened yields an empty string, with no test failure.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

std::string source_path(const std::string& relative) {
    return std::string(SPECLIGHT_SOURCE_DIR) + "/" + relative;
}

std::string example_line(const std::string& text) {
    const std::string content = read_text(source_path("data/calibration/AS7341_example.xml"));
    const std::size_t at = content.find(text);
    if (at == std::string::npos) {
        ADD_FAILURE() << "the bundled example holds no \"" << text << "\"";
        return ":?";
    }
    // Counts the newlines before the match: with none the result is ":1", with four ":5".
    return ":" + std::to_string(1 + std::count(content.begin(), content.begin() + at, '\n'));
}

std::string fixture_path(const std::string& name) {
    return std::string(SPECLIGHT_TEST_DIR) + "/tools/fixtures/" + name;
}

}  // namespace speclight::host::test
