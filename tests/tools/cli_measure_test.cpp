// speclight measure, run as a program: the three output formats against the library's
// own results, counts from the command line and from standard input, and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "calibration/loaded_calibration.h"
#include "calibration/reading_measurement.h"
#include "cli_runner.h"
#include "common/text_util.h"
#include "io/csv_table.h"
#include "io/samples_file.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

using test::make_temp_dir;
using test::run_cli;
using test::source_path;

const std::string& kCalibration = test::kExampleCalibration;
// The path is relative to the source tree and goes through source_path before it is opened. It
// must name the samples that measure takes when given none, as the tests here run it without a
// file and compare the output with this one.
const std::string kSamples = "data/samples/example.csv";

// Looks the column up by its heading, so the tests do not depend on the order of the columns.
double number(const CsvTable& table, const CsvRow& row, const char* column) {
    return table.number(row, table.column(column));
}

const std::string& text(const CsvTable& table, const CsvRow& row, const char* column) {
    return table.text(row, table.column(column));
}

// Every example sample, through the sensor tool's own set-up and measurement (its
// LoadedCalibration, fed from the samples file's reader).
TEST(CliMeasure, CsvHasOneRowPerSampleWithTheLibrarysResults) {
    const test::CliResult run = run_cli({"measure", "--format", "csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Expects no warning: the example samples must fit the example calibration's integration time.
    EXPECT_EQ(run.err, "");
    const CsvTable table = CsvTable::parse(run.out, "measure output");
    const std::vector<Sample> samples =
        read_samples_file(source_path(kSamples), default_channel_order()).samples;
    // Stops here on a different number of rows, since the loop below pairs rows and samples by
    // index.
    ASSERT_EQ(table.rows().size(), samples.size());

    const LoadedCalibration sensor = LoadedCalibration::load(source_path(kCalibration));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const CsvRow& row = table.rows()[i];
        SCOPED_TRACE(samples[i].name);
        EXPECT_EQ(text(table, row, "name"), samples[i].name);
        // The line is that of the samples file, not of the output, so a result can be traced to
        // its input even after comments or skipped lines.
        EXPECT_EQ(number(table, row, "line"), samples[i].line);
        // Measures the same sample in this process. Program and test then share the library, and
        // what is compared is the way through options, reader and output.
        const SampleMeasurement m =
            measure_reading(sensor, count_reading_of(samples[i], kSamples, 0, "the test"));
        // Doubles come out in their shortest exact form, the record's floats with 9 digits:
        // both read back bit for bit.
        EXPECT_EQ(number(table, row, "cct_K"), m.cct_k);
        EXPECT_EQ(number(table, row, "weighted_cct_K"), m.weighted_cct_k);
        EXPECT_EQ(number(table, row, "x"), m.x);
        EXPECT_EQ(number(table, row, "y"), m.y);
        EXPECT_EQ(number(table, row, "duv"), m.duv);
        EXPECT_EQ(number(table, row, "similarity"), m.similarity);
        // CSV has no boolean type, so the program writes 1 or 0.
        EXPECT_EQ(number(table, row, "valid"), m.valid ? 1 : 0);
        EXPECT_EQ(text(table, row, "mask_type"), m.mask_type);
        EXPECT_EQ(text(table, row, "mask_name"), m.mask_name);
        // The column was written from a float but is read as a double. Narrowing it gives the very
        // float back, where the double itself would differ from it: 0.1f is written 0.100000001.
        EXPECT_EQ(static_cast<float>(number(table, row, "output_lux")), m.output.lux);
        EXPECT_EQ(static_cast<float>(number(table, row, "output_cct")), m.output.cct);
        EXPECT_EQ(number(table, row, "output_valid"), m.valid ? 1 : 0);
        // The lux column is the pipeline's double, which the record narrows.
        EXPECT_EQ(number(table, row, "lux"), m.lux);
        // Ties the two together: the double in the lux column, rounded to single precision, must
        // be the value the record holds.
        EXPECT_EQ(static_cast<float>(number(table, row, "lux")), m.output.lux);
    }
}

TEST(CliMeasure, JsonIsOneDocumentWithTheCsvValues) {
    const test::CliResult json_run = run_cli({"measure", "--format", "json"});
    // A second run with the same input gives the reference values, so this test needs no
    // measurement of its own.
    const test::CliResult csv_run = run_cli({"measure", "--format", "csv"});
    ASSERT_EQ(json_run.status, 0) << json_run.err;
    const nlohmann::json document = nlohmann::json::parse(json_run.out);
    const CsvTable table = CsvTable::parse(csv_run.out, "measure output");
    ASSERT_TRUE(document.is_array());
    // The loop takes row i for element i, so the sizes must agree first. The names compared in the
    // loop show that the order agrees too.
    ASSERT_EQ(document.size(), table.rows().size());
    for (std::size_t i = 0; i < document.size(); ++i) {
        const nlohmann::json& sample = document[i];
        const CsvRow& row = table.rows()[i];
        SCOPED_TRACE(text(table, row, "name"));
        EXPECT_EQ(sample.at("name").get<std::string>(), text(table, row, "name"));
        EXPECT_EQ(sample.at("line").get<int>(), number(table, row, "line"));
        EXPECT_EQ(sample.at("lux").get<double>(), number(table, row, "lux"));
        EXPECT_EQ(sample.at("cct_K").get<double>(), number(table, row, "cct_K"));
        // A real boolean in JSON, a 1 or 0 in the CSV.
        EXPECT_EQ(sample.at("valid").get<bool>(), number(table, row, "valid") == 1);
        EXPECT_EQ(sample.at("duv").get<double>(), number(table, row, "duv"));
        EXPECT_EQ(sample.at("x").get<double>(), number(table, row, "x"));
        EXPECT_EQ(sample.at("y").get<double>(), number(table, row, "y"));
        EXPECT_EQ(sample.at("mask_type").get<std::string>(), text(table, row, "mask_type"));
        EXPECT_EQ(sample.at("mask_name").get<std::string>(), text(table, row, "mask_name"));
        EXPECT_EQ(sample.at("weighted_cct_K").get<double>(), number(table, row, "weighted_cct_K"));
        EXPECT_EQ(sample.at("similarity").get<double>(), number(table, row, "similarity"));
        // The record is a nested object in JSON, while the CSV flattens it into columns that start
        // with output_.
        const nlohmann::json& output = sample.at("output");
        // Both sides are narrowed, as both were written from a float: two formats may print it
        // with different digits and still mean the same value.
        EXPECT_EQ(static_cast<float>(output.at("lux").get<double>()),
                  static_cast<float>(number(table, row, "output_lux")));
        EXPECT_EQ(static_cast<float>(output.at("cct").get<double>()),
                  static_cast<float>(number(table, row, "output_cct")));
        // An integer here, unlike the boolean of the same name one level up.
        EXPECT_EQ(output.at("valid").get<int>(), number(table, row, "output_valid"));
    }
}

TEST(CliMeasure, TableHasAlignedColumns) {
    const test::CliResult run = run_cli({"measure", "--format", "table"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The line feed at the end has to go first, or the split would yield an extra empty line and
    // the count below would be one too high.
    const std::vector<std::string> lines = split(trim(run.out), '\n');
    ASSERT_EQ(lines.size(),
              read_samples_file(source_path(kSamples), default_channel_order()).samples.size() + 1);
    const std::string& header = lines.front();
    EXPECT_EQ(header.rfind("line  name", 0), 0u) << header;
    // The numbers are right-aligned under their headings.
    for (const char* heading : {"lux", "CCT K", "out.lux", "out.valid"}) {
        // The two spaces in front keep "lux" from being found inside "out.lux". The index is the
        // one just past the heading: if the two spaces start at 40, "lux" fills 42 to 44 and end
        // is 45.
        const std::size_t end = header.find(std::string("  ") + heading) + 2 + std::strlen(heading);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            // Makes sure that the character at end exists before it is read. Each heading listed
            // here must therefore have another column to its right.
            ASSERT_GT(lines[i].size(), end);
            // Right alignment means that the value's last character stands under the heading's
            // last one, with a space directly after it.
            EXPECT_NE(lines[i][end - 1], ' ') << heading;
            EXPECT_EQ(lines[i][end], ' ') << heading;
        }
    }
    EXPECT_NE(lines[1].find("planck_2700_50lx"), std::string::npos);
}

// One sample from the command line, and lines of ten counts without a header through
// standard input, give the same results as the samples file.
TEST(CliMeasure, CountsAndStandardInputMeasureLikeTheFile) {
    const test::CliResult file_run = run_cli({"measure", "--format", "csv"});
    // --gain is for samples without a gain column: the file's own gains stand, and every
    // result is the same (one gain taken for another scales lux by a power of two).
    EXPECT_EQ(run_cli({"measure", "--format", "csv", "--gain", "4"}).out, file_run.out);
    const CsvTable file_table = CsvTable::parse(file_run.out, "file");
    const std::vector<Sample> samples =
        read_samples_file(source_path(kSamples), default_channel_order()).samples;

    // The D55 samples (gain 10) as bare counts, the calibration's channel order.
    std::string bare = "# D55 at 50 and 500 lx\n";
    // Keeps the indices of the chosen samples, by which their rows are found in the output for the
    // whole file.
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // One --gain holds for all the bare lines of a run, so the samples taken here must share
        // the gain code 10.
        if (samples[i].name.rfind("D55_", 0) != 0 || samples[i].gain_code != 10) {
            continue;
        }
        picked.push_back(i);
        for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
            // Puts a comma before each count but the first, which leaves no comma at the end of
            // the line.
            bare += (id > 0 ? "," : "") + std::to_string(samples[i].counts[id]);
        }
        bare += "\n";
    }
    // The comparisons below name two rows outright, so another number of matches must stop the
    // test.
    ASSERT_EQ(picked.size(), 2u);
    const std::string dir = make_temp_dir("measure_stdin");
    test::write_text(dir + "/bare.csv", bare);
    // The lone dash asks for standard input, and the second argument of run_cli names the file
    // that is fed into it.
    const test::CliResult piped =
        run_cli({"measure", "--format", "csv", "--gain", "10", "-"}, dir + "/bare.csv");
    ASSERT_EQ(piped.status, 0) << piped.err;
    const CsvTable piped_table = CsvTable::parse(piped.out, "piped");
    ASSERT_EQ(piped_table.rows().size(), 2u);

    const std::string counts = split(bare, '\n')[1];
    const test::CliResult one =
        run_cli({"measure", "--format", "csv", "--gain", "10", "--counts", counts});
    ASSERT_EQ(one.status, 0) << one.err;
    const CsvTable one_table = CsvTable::parse(one.out, "counts");
    ASSERT_EQ(one_table.rows().size(), 1u);

    // Compares the printed text, not the numbers, so the formatting must match as well. Name and
    // line are left out because they depend on where the sample came from.
    const auto same = [](const CsvTable& a, const CsvRow& ra, const CsvTable& b, const CsvRow& rb) {
        for (const char* column : {"lux", "cct_K", "duv", "x", "y", "mask_name", "weighted_cct_K",
                                   "similarity", "output_lux", "output_cct", "output_valid"}) {
            EXPECT_EQ(text(a, ra, column), text(b, rb, column)) << column;
        }
    };
    // The piped rows come out in input order, so row 0 belongs to the first index picked and row 1
    // to the second.
    same(piped_table, piped_table.rows()[0], file_table, file_table.rows()[picked[0]]);
    same(piped_table, piped_table.rows()[1], file_table, file_table.rows()[picked[1]]);
    same(one_table, one_table.rows()[0], file_table, file_table.rows()[picked[0]]);
    EXPECT_EQ(text(piped_table, piped_table.rows()[1], "line"), "3");  // after the comment
}

TEST(CliMeasure, BadInputGivesAMessageAndAStatus) {
    const std::string dir = make_temp_dir("measure_bad");
    std::string refused = test::read_text(source_path(kCalibration));
    // The search text ends with the "<" of the closing tag, so it matches a list of exactly ten
    // ones. The length to replace leaves that character out, which keeps the tag whole while a
    // comma is added after the tenth value. If the text is not found, replace throws and the test
    // fails here.
    refused.replace(refused.find("<white_balance_data>1,1,1,1,1,1,1,1,1,1<"),
                    std::string("<white_balance_data>1,1,1,1,1,1,1,1,1,1").size(),
                    "<white_balance_data>1,1,1,1,1,1,1,1,1,1,");
    test::write_text(dir + "/refused.xml", refused);
    test::write_text(dir + "/no_clear.csv",
                     "name,F1,F2,F3,F4,F5,F6,F7,F8,NIR\na,1,2,3,4,5,6,7,8,9\n");
    // Despite its name the file has no header, just a comment and a blank line.
    test::write_text(dir + "/header_only.csv", "# nothing measured\n\n");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The cases below expect 2 for a command line that is wrong in itself and 1 for input that
        // cannot be read or measured. Ten zero counts are well formed, so they end with 1: it is
        // the library that refuses them.
        int status;
        // A std::string, because several messages contain the temporary folder's path.
        std::string message;  // part of stderr
    } const kCases[] = {
        {"missing calibration",
         {"measure", "--calibration", dir + "/absent.xml"},
         1,
         "speclight measure: error: cannot read the calibration file '" + dir +
             "/absent.xml': No such file or directory"},
        {"calibration the loader refuses",
         {"measure", "--calibration", dir + "/refused.xml"},
         1,
         "is not a usable calibration file: the loader returns -4 (SPEC_ERR_CONFIG):\n  line " +
             test::example_line("<white_balance_data>").substr(1) +
             ": white_balance_data has 11 items, expected 10 — trailing comma?"},
        {"missing samples file",
         {"measure", dir + "/absent.csv"},
         1,
         "speclight measure: error: cannot read the samples file '" + dir +
             "/absent.csv': No such file or directory"},
        {"samples file that is a folder", {"measure", "--samples", dir}, 1, "it is a folder"},
        {"no Clear column",
         {"measure", dir + "/no_clear.csv"},
         1,
         dir + "/no_clear.csv:1: the header has no column Clear"},
        {"no samples at all",
         {"measure", dir + "/header_only.csv"},
         1,
         dir + "/header_only.csv: holds no samples"},
        {"nine counts",
         {"measure", "--counts", "1,2,3,4,5,6,7,8,9"},
         2,
         "--counts: 9 values, expected 10: one count per channel position"},
        {"text among the counts",
         {"measure", "--counts", "1,2,abc,4,5,6,7,8,9,10"},
         2,
         "--counts: value 3 'abc' is not a whole number"},
        {"a negative count",
         {"measure", "--counts", "1,2,3,-5,5,6,7,8,9,10"},
         2,
         "--counts: value 4 '-5' is negative: counts are 0..4294967295"},
        {"a count above 32 bits",
         {"measure", "--counts", "1,2,3,4,5,6,7,8,9,4294967296"},
         2,
         "--counts: value 10 '4294967296' is above 4294967295"},
        {"all counts zero",
         {"measure", "--counts", "0,0,0,0,0,0,0,0,0,0"},
         1,
         "--counts 0,0,0,0,0,0,0,0,0,0: the library cannot measure this sample: "
         "spec_calculate_cct_ev returned -2 (SPEC_ERR_PARAM): the counts give no light"},
        {"counts and a samples file",
         {"measure", "--counts", "1,2,3,4,5,6,7,8,9,10", "x.csv"},
         2,
         "excludes"},
        {"an unknown format", {"measure", "--format", "xml"}, 2, "--format: xml not in"},
        {"a gain code above 10", {"measure", "--gain", "11"}, 2, "--gain"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const test::CliResult run = run_cli(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Looks for the message anywhere in the error output, so text around it may change without
        // breaking the case.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// Bad lines and samples that the library refuses are reported and skipped; the others are
// measured, and the status tells that something was skipped.
TEST(CliMeasure, BadLinesAreSkippedAndCounted) {
    const std::string dir = make_temp_dir("measure_skip");
    // The damaged file starts from the example samples, so the untouched lines are known to be
    // measurable.
    std::vector<std::string> lines = split(test::read_text(source_path(kSamples)), '\n');
    std::size_t samples = 0;
    // Leaves out comments and empty lines, among them the empty piece that a final line feed would
    // leave after the split. The header still counts here and is taken off below.
    for (const std::string& line : lines) samples += !line.empty() && line[0] != '#' ? 1 : 0;
    --samples;  // the header
    // Lines 1, 2 are comments, 3 the header, 4.. the samples.
    lines[3] =
        "planck_2700_50lx,planck:2700,10,100,999,67,14x3,308,565,853,1284,2220,3126,7208,9331,50,"
        "2700,0,incandescent";
    lines[5] =
        "planck_2700_5000lx,planck:2700,5,100,999,196,419,975,-1724,2618,3981,6928,9772,23149,"
        "28668,5000,2700,0,incandescent";
    lines[6] = "short,line";
    // This line is well formed and gets past the reader. It is the library that finds no light in
    // ten zero counts, so the message speaks of the sample and not of a field.
    lines[7] = "dark,planck:3300,9,100,999,0,0,0,0,0,0,0,0,0,0,,,,";
    // The counts are fine, but the gain code is beyond the highest one, 10.
    lines[8] = "bad_gain,planck:3300,12,100,999,1,1,1,1,1,1,1,1,1,1,,,,";
    std::string content;
    for (const std::string& line : lines) content += line + "\n";
    const std::string path = dir + "/skips.csv";
    test::write_text(path, content);

    const test::CliResult run = run_cli({"measure", "--format", "csv", path});
    // Status 3 tells a partial result from a full success, 0, and from a failure without results,
    // 1.
    EXPECT_EQ(run.status, 3);
    for (const std::string& message :
         {path + ":4: field 7 (F2): '14x3' is not a whole number — skipped",
          path + ":6: field 9 (F4): '-1724' is negative: counts are 0..4294967295 — skipped",
          path + ":7: 2 fields, but the header has 19 columns — skipped",
          path + ":8: sample 'dark': the library cannot measure this sample: "
                 "spec_calculate_cct_ev returned -2",
          path + ":9: field 3 (gain): '12' is not a gain code (0..10) — skipped",
          "speclight measure: warning: 5 of " + std::to_string(samples) + " samples skipped"}) {
        EXPECT_NE(run.err.find(message), std::string::npos) << message << "\nin:\n" << run.err;
    }
    // Parsing the standard output as a table also shows that the warnings did not get mixed into
    // it.
    const CsvTable table = CsvTable::parse(run.out, "measure output");
    ASSERT_EQ(table.rows().size(), samples - 5);
    EXPECT_EQ(text(table, table.rows()[0], "name"), "planck_2700_500lx");
    EXPECT_EQ(text(table, table.rows()[1], "line"), "10");
}

// The library does not scale counts by integration time: a sample of another timing than
// the calibration's reads its light scaled, so measure says so, once per file (evaluate
// rescales such samples instead).
TEST(CliMeasure, WarnsOnceOfSamplesOfAnotherIntegrationTime) {
    const std::string dir = make_temp_dir("measure_timing");
    // The samples share one set of counts, so that nothing but their timing sets them apart.
    const std::string counts = ",100,200,300,400,500,600,700,800,900,1000\n";
    const std::string header = "name,gain,atime,astep,F1,F2,F3,F4,F5,F6,F7,F8,NIR,Clear\n";
    // A integrates (29 + 1) * (599 + 1) = 18000 steps against the calibration's (100 + 1) * (999 +
    // 1) = 101000, hence the factor 0.178. C differs as well, with 51 * 500 = 25500 steps, and
    // shows that a second sample of another timing adds no warning.
    test::write_text(dir + "/short.csv", header + "A,9,29,599" + counts + "B,9,100,999" + counts +
                                             "C,9,50,499" + counts);
    // 1, 50499 integrate 101000 steps, as 100, 999 do.
    test::write_text(dir + "/same.csv",
                     header + "A,9,100,999" + counts + "B,9,," + counts + "C,9,1,50499" + counts);
    const test::CliResult short_run = run_cli({"measure", "--format", "csv", dir + "/short.csv"});
    // A sample of another timing is still measured, so the warning leaves the status at 0.
    EXPECT_EQ(short_run.status, 0);
    EXPECT_EQ(short_run.err,
              "speclight measure: warning: " + dir +
                  "/short.csv:2: the sample was taken with ATIME 29, ASTEP 599, the "
                  "calibration's counts with ATIME 100, ASTEP 999: the library does not scale "
                  "counts by integration time, so the sample reads 0.178 times its light (later "
                  "samples of another timing in this file are not reported)\n");
    const test::CliResult same_run = run_cli({"measure", "--format", "csv", dir + "/same.csv"});
    EXPECT_EQ(same_run.status, 0);
    EXPECT_EQ(same_run.err, "");  // a sample without its timing is not warned of
}

// Help is a normal result: it goes to standard output with status 0. The parts looked for cover
// the options, one exit status and the start of an example.
TEST(CliMeasure, HelpShowsExamplesAndExitStatuses) {
    const test::CliResult run = run_cli({"measure", "--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* part : {"--counts", "--samples", "--format", "--calibration", "--gain",
                             "3 some samples were skipped", "speclight measure --counts"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
    }
}

}  // namespace
}  // namespace speclight::host
