// `speclight measure --threads N`: the same standard output and the same messages, byte
// for byte, and the same exit status for every number of threads, on a file of many
// chunks with bad lines, refused samples and a count above full scale spread through it.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace speclight::host {
namespace {

using test::make_temp_dir;
using test::run_cli;
using test::write_text;

// 10 000 data lines (more than two chunks) with a comment, blank lines, every kind of bad
// line, all-zero samples (the library refuses them), a count above full scale far into
// the file and names that CSV has to quote.
std::string mixed_samples() {
    std::string text = "# many samples\nname,gain,F1,F2,F3,F4,F5,F6,F7,F8,NIR,Clear\n";
    const int base[10] = {2540, 4630, 7134, 8807, 9506, 9838, 12882, 13897, 11780, 30527};
    for (int i = 0; i < 10000; ++i) {
        const std::string name =
            i % 97 == 5 ? "\"quoted, " + std::to_string(i) + "\"" : "s" + std::to_string(i);
        if (i % 331 == 7) {
            text += name + ",10,12x,1,2,3,4,5,6,7,8,9\n";  // not a whole number
        } else if (i % 509 == 11) {
            text += name + ",10,1,2\n";  // too few fields
        } else if (i % 743 == 13) {
            text += name + ",10,0,0,0,0,0,0,0,0,0,0\n";  // refused by the library
        } else if (i == 6000) {
            text += name + ",10,70000,4630,7134,8807,9506,9838,12882,13897,11780,30527\n";
        } else if (i % 1000 == 999) {
            text += "\n# a comment\n";
        } else {
            text += name + "," + std::to_string(4 + i % 7);
            for (int c = 0; c < 10; ++c) text += "," + std::to_string(base[c] / (1 + (i + c) % 5));
            text += "\n";
        }
    }
    return text;
}

TEST(CliThreads, EveryThreadCountGivesTheSameBytesMessagesAndStatus) {
    const std::string dir = make_temp_dir("threads");
    const std::string mixed = dir + "/mixed.csv";
    write_text(mixed, mixed_samples());
    const std::string clean = dir + "/clean.csv";
    std::string clean_text;
    for (int i = 0; i < 300; ++i)
        clean_text += "2540,4630,7134,8807,9506,9838,12882,13897,11780,30527\n";
    write_text(clean, clean_text);

    const struct Case {
        const char* name;
        std::string file;
        int status;
    } kCases[] = {{"mixed", mixed, 3}, {"clean, no header", clean, 0}};
    for (const Case& c : kCases) {
        for (const char* format : {"csv", "json", "table"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + format);
            const test::CliResult one =
                run_cli({"measure", "--threads", "1", "--format", format, c.file});
            EXPECT_EQ(one.status, c.status) << one.err;
            EXPECT_GT(one.out.size(), 300u * 50u);
            for (const char* threads : {"2", "3", "8"}) {
                SCOPED_TRACE(std::string("--threads ") + threads);
                const test::CliResult many =
                    run_cli({"measure", "--threads", threads, "--format", format, c.file});
                EXPECT_EQ(many.status, one.status);
                EXPECT_TRUE(many.out == one.out) << "standard output differs";
                EXPECT_EQ(many.err, one.err);
                // From standard input: every read once flushed standard output, from the
                // reader thread, while the calling thread wrote to it.
                const test::CliResult piped =
                    run_cli({"measure", "--threads", threads, "--format", format, "-"}, c.file);
                EXPECT_EQ(piped.status, one.status);
                EXPECT_TRUE(piped.out == one.out) << "standard output from standard input differs";
            }
        }
    }
}

TEST(CliThreads, TheMessagesOfAMixedFileAreInInputOrderAndCounted) {
    const std::string dir = make_temp_dir("threads_messages");
    const std::string mixed = dir + "/mixed.csv";
    write_text(mixed, mixed_samples());
    const test::CliResult run = run_cli({"measure", "--threads", "3", "--format", "csv", mixed});
    EXPECT_EQ(run.status, 3);
    // The first bad line, the first refusal, the warning far into the file, the cut-off
    // after 20 skipped lines and the summary.
    const std::vector<std::string> expected = {
        mixed + ":10: field 3 (F1): '12x' is not a whole number — skipped",
        mixed + ":14: 4 fields, but the header has 12 columns — skipped",
        mixed + ":16: sample 's13': the library cannot measure this sample",
        "further skipped lines are counted, not shown",
        "field 3 (F1): count 70000 is above the sensor's full scale of 65535",
        " samples skipped\n",
    };
    std::size_t at = 0;
    for (const std::string& text : expected) {
        const std::size_t found = run.err.find(text, at);
        ASSERT_NE(found, std::string::npos) << "'" << text << "' after " << at << " in\n"
                                            << run.err;
        at = found;
    }
    EXPECT_EQ(run.err.find("further skipped"), run.err.rfind("further skipped"));
}

TEST(CliThreads, AFailedStandardOutputStopsEveryThreadCountWithExit1) {
    const std::string dir = make_temp_dir("threads_output");
    const std::string mixed = dir + "/mixed.csv";
    write_text(mixed, mixed_samples());
    for (const char* redirect : {">/dev/full", ">&-"}) {
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(redirect) + ", --threads " + threads);
            const std::string err = dir + "/err.txt";
            const std::string command = std::string("'") + SPECLIGHT_CLI_PATH +
                                        "' measure --format json --threads " + threads + " '" +
                                        mixed + "' " + redirect + " 2>'" + err + "' </dev/null";
            const int raw = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(raw));
            EXPECT_EQ(WEXITSTATUS(raw), 1);
            const std::string message = test::read_text(err);
            EXPECT_NE(message.find("speclight measure: error: cannot write standard output: "),
                      std::string::npos)
                << message;
        }
    }
}

// A sensor logger's pipe: each sample's row comes out while the logger waits to send the
// next, for every thread count. The rows of a slow stream came out 1024 samples later, or
// only when the logger stopped.
TEST(CliThreads, ALiveInputGetsEachRowAsItsSampleComesIn) {
    const std::string sample = "2540,4630,7134,8807,9506,9838,12882,13897,11780,30527\n";
    // The table lays out its columns from its first rows: live, from those it has.
    const struct {
        const char* format;
        const char* threads;
    } kRuns[] = {{"csv", "1"}, {"csv", "4"}, {"table", "1"}, {"table", "4"}};
    for (const auto& run : kRuns) {
        const char* threads = run.threads;
        SCOPED_TRACE(std::string("--format ") + run.format + " --threads " + threads);
        int to_child[2];
        int from_child[2];
        ASSERT_EQ(::pipe(to_child), 0);
        ASSERT_EQ(::pipe(from_child), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(to_child[0], STDIN_FILENO);
            ::dup2(from_child[1], STDOUT_FILENO);
            for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) {
                ::close(fd);
            }
            ::execl(SPECLIGHT_CLI_PATH, "speclight", "measure", "--format", run.format, "--gain",
                    "10", "--threads", threads, "-", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        std::string out;
        // The header and a row for each sample sent so far, or nothing within 20 s.
        const auto wait_for_lines = [&](long lines) {
            while (std::count(out.begin(), out.end(), '\n') < lines) {
                pollfd readable{from_child[0], POLLIN, 0};
                if (::poll(&readable, 1, 20000) <= 0) return false;
                char buffer[4096];
                const ssize_t got = ::read(from_child[0], buffer, sizeof buffer);
                if (got <= 0) return false;
                out.append(buffer, static_cast<std::size_t>(got));
            }
            return true;
        };
        for (long k = 1; k <= 3; ++k) {
            ASSERT_EQ(::write(to_child[1], sample.data(), sample.size()),
                      static_cast<ssize_t>(sample.size()));
            EXPECT_TRUE(wait_for_lines(k + 1)) << "no row for sample " << k << " yet:\n" << out;
        }
        ::close(to_child[1]);
        wait_for_lines(4);
        ::close(from_child[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
    }
}

}  // namespace
}  // namespace speclight::host
