// tools/README.md's table of exit codes is what the commands do: every row is run.
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "common/text_util.h"

namespace speclight::host {
namespace {

// Reads the table of exit codes in tools/README.md and runs the example command of each numbered
// row, comparing the exit status and the start of the error output with the row's cells.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        // Continuing after the inserted text keeps a replacement that contains the search text
        // from being replaced again without end.
        at += to.size();
    }
    return text;
}

// The text between the first two backticks of a cell, or "".
std::string code_of(const std::string& cell) {
    const std::size_t open = cell.find('`');
    if (open == std::string::npos) return "";
    return cell.substr(open + 1, cell.find('`', open + 1) - open - 1);
}

TEST(CliExitCodes, EveryRowOfTheReadmeTable) {
    const std::string readme = test::read_text(test::source_path("tools/README.md"));
    const std::size_t table = readme.find("| code | meaning | example | message starts |");
    ASSERT_NE(table, std::string::npos);
    std::size_t rows = 0;
    for (const std::string& line : split(readme.substr(table), '\n')) {
        if (line.empty() || line[0] != '|') break;
        // The line starts with a bar, so cells[0] is the empty text before it: the code is
        // cells[1], the example cells[3], the message cells[4].
        const std::vector<std::string> cells = split(line, '|');
        ASSERT_GE(cells.size(), 5u) << line;
        const auto code = parse_integer(trim(cells[1]));
        if (!code) continue;  // the heading and its rule
        SCOPED_TRACE(line);
        std::string args = replaced(code_of(cells[3]), "@DATA@", test::source_path("data"));
        args = replaced(args, "@TMP@", test::make_temp_dir("readme_row"));
        args = replaced(args, "@FIXTURES@", test::source_path("tests/tools/fixtures"));
        const test::CliResult run = test::run_cli(split(args, ' '));
        EXPECT_EQ(run.status, *code) << run.err;
        const std::string starts = code_of(cells[4]);
        if (!starts.empty()) {
            // Searching backwards from position 0 can match only there, which makes this a prefix
            // test.
            EXPECT_EQ(run.err.rfind(starts, 0), 0u) << run.err;
        }
        ++rows;
    }
    // Guards against a table that yields too few rows, where the loop would pass having run little
    // or nothing.
    EXPECT_GE(rows, 10u);
}

}  // namespace
}  // namespace speclight::host
