// evaluate's spectral error and its table by family, end to end: the numbers are those of
// the library's reconstruction against the rebuilt true spectrum through the same
// formatting, a sample without a source has none, a source that cannot be read is a fault,
// and the family rows count the samples whose best mask is of their own type.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/evaluation.h"
#include "calibration/loaded_calibration.h"
#include "calibration/reading_measurement.h"
#include "calibration/spectral_error.h"
#include "cli_runner.h"
#include "common/text_util.h"
#include "io/samples_file.h"
#include "model/light_sources.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

using test::make_temp_dir;
using test::run_cli;
using test::source_path;

// A line of a text table split where two or more spaces stand, as tools/evaluate_lot.sh
// splits it.
std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::size_t spaces = 0;
    for (const char c : line) {
        if (c == ' ') {
            ++spaces;
            continue;
        }
        if (spaces >= 2 && !cell.empty()) {
            cells.push_back(cell);
            cell.clear();
        } else if (spaces == 1) {
            cell += ' ';
        }
        spaces = 0;
        cell += c;
    }
    if (!cell.empty()) cells.push_back(cell);
    return cells;
}

// The rows of the table whose header line starts with `first`, by their first cell, each
// as header cell -> value.
std::map<std::string, std::map<std::string, std::string>> table_of(const std::string& out,
                                                                   const std::string& first) {
    std::map<std::string, std::map<std::string, std::string>> rows;
    std::istringstream lines(out);
    std::vector<std::string> header;
    for (std::string line; std::getline(lines, line);) {
        if (header.empty()) {
            if (line.rfind(first + " ", 0) == 0) header = cells_of(line);
            continue;
        }
        if (line.empty()) break;
        const std::vector<std::string> cells = cells_of(line);
        for (std::size_t c = 0; c < cells.size() && c < header.size(); ++c) {
            // "err %" stands twice: the second is the illuminance's.
            std::string name = header[c];
            if (rows[cells.front()].count(name)) name += " (2)";
            rows[cells.front()][name] = cells[c];
        }
    }
    return rows;
}

TEST(CliEvaluateSpectral, IsTheReconstructionAgainstTheRebuiltTruthAndCountsByFamily) {
    const std::string dir = make_temp_dir("spectral");
    // f1: two incandescent-typed lights (one is daylight, so its best mask is of another
    // type); f2: a type that no mask of the example has.
    test::write_text(dir + "/lights.csv",
                     "name,source,type,family,lux\n"
                     "warm,planck:2856,incandescent,f1,400\n"
                     "sky,daylight:D65,incandescent,f1,800\n"
                     "odd,planck:4000,mixed,f2,300\n");
    const std::string samples = dir + "/samples.csv";
    ASSERT_EQ(run_cli({"make-samples", "--lights", dir + "/lights.csv", "--out", samples}).status,
              0);
    std::string text = test::read_text(samples);
    EXPECT_NE(text.find(",true_type,family\n"), std::string::npos) << text;
    // The first sample again without its source (it stays in f1, typed, right).
    const std::size_t warm = text.find("warm,planck:2856,");
    ASSERT_NE(warm, std::string::npos);
    std::string copy = text.substr(warm, text.find('\n', warm) - warm + 1);
    copy.replace(0, std::string("warm,planck:2856").size(), "bare,");
    text += copy;
    test::write_text(samples, text);

    const std::string calibration = source_path(test::kExampleCalibration);
    const auto run = run_cli({"evaluate", "--calibration", calibration, "--samples", samples});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = table_of(run.out, "sample");

    // Expected, per sample: the library's reconstruction and (x, y) of the same counts.
    const LoadedCalibration sensor = LoadedCalibration::load(calibration);
    const std::vector<Sample> read = read_samples_for(sensor, samples);
    std::map<std::string, double> shape;
    for (const Sample& sample : read) {
        SCOPED_TRACE(sample.name);
        ASSERT_EQ(rows.count(sample.name), 1u) << run.out;
        const auto& row = rows.at(sample.name);
        if (sample.source.empty()) {
            for (const char* column : {"shape %", "Δu′v′", "neg %"}) {
                EXPECT_EQ(row.at(column), "-") << column;
            }
            continue;
        }
        const CountReading reading = count_reading_of(sample, samples, 0, "test");
        const Spectrum reconstruction = reconstruction_of(sensor, reading);
        const SampleMeasurement m = measure_reading(sensor, reading);
        const Spectrum truth = light_spectrum(sample.source, dir);
        shape[sample.name] = shape_error_percent(truth, reconstruction);
        EXPECT_EQ(row.at("shape %"), format_fixed(shape[sample.name], 2));
        EXPECT_EQ(row.at("Δu′v′"),
                  format_fixed(
                      delta_uv_prime(uv_prime(tristimulus(truth)), uv_prime_of_xy(m.x, m.y)), 4));
        EXPECT_EQ(row.at("neg %"),
                  format_fixed(negative_part(reconstruction).most_negative_percent, 1));
    }
    // The premise of the counts below.
    EXPECT_EQ(rows.at("warm").at("type"), "right");
    EXPECT_EQ(rows.at("bare").at("type"), "right");
    EXPECT_EQ(rows.at("sky").at("type"), "WRONG");
    // A type that no mask has is neither right nor wrong, and the summary leaves it out.
    EXPECT_EQ(rows.at("odd").at("type"), "no mask");
    EXPECT_NE(run.out.find("\nbest mask of the right type: 2 of 3 (wrong: sky ("),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n1 samples of a type that no mask has (mixed) are not counted\n"),
              std::string::npos);

    const std::size_t at = run.out.find("\nshape error (%)");
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::vector<std::string> shape_row =
        cells_of(run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1));
    const double median = (shape["warm"] + shape["sky"] + shape["odd"]) -
                          std::max({shape["warm"], shape["sky"], shape["odd"]}) -
                          std::min({shape["warm"], shape["sky"], shape["odd"]});
    const auto worst =
        std::max_element(shape.begin(), shape.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(shape_row, (std::vector<std::string>{"shape error (%)", format_fixed(median, 2),
                                                   format_fixed(worst->second, 2), worst->first}));

    const auto families = table_of(run.out, "family");
    ASSERT_EQ(families.size(), 2u) << run.out;
    const auto& f1 = families.at("f1");
    EXPECT_EQ(f1.at("n"), "3");
    EXPECT_EQ(f1.at("right mask type"), "2/3");
    EXPECT_EQ(f1.at("shape % median"), format_fixed((shape["warm"] + shape["sky"]) / 2.0, 2));
    EXPECT_EQ(f1.at("shape % worst"), format_fixed(std::max(shape["warm"], shape["sky"]), 2));
    EXPECT_EQ(families.at("f2").at("right mask type"), "-");
    EXPECT_EQ(families.at("f2").at("n"), "1");
}

TEST(CliEvaluateSpectral, ASourceThatCannotBeReadNamesFileLineAndField) {
    const std::string dir = make_temp_dir("spectral_bad_source");
    std::string text = test::read_text(source_path("data/samples/example.csv"));
    const std::size_t first = text.find("\nF3_50lx,file:../illuminants/F3.csv,");
    ASSERT_NE(first, std::string::npos);
    // Beside the samples file there is no ../illuminants: the first file: source fails.
    test::write_text(dir + "/samples.csv", text);
    int line = 1;
    for (std::size_t i = 0; i <= first; ++i) line += text[i] == '\n' ? 1 : 0;
    const auto run = run_cli({"evaluate", "--calibration", source_path(test::kExampleCalibration),
                              "--samples", dir + "/samples.csv"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(dir + "/samples.csv:" + std::to_string(line) + ": source: "),
              std::string::npos)
        << run.err;
}

// A summary names the first samples of a wrong best mask and counts the rest: a file of
// thousands of them made one line of thousands of names.
TEST(CliSpectral, TheSummaryNamesTwentyWrongMasksAndCountsTheRest) {
    const std::string dir = make_temp_dir("many_wrong");
    std::string list = "name,source,type,lux\n";
    for (int i = 1; i <= 23; ++i) {
        list +=
            "lamp" + std::to_string(i) + ",planck:2856,daylight," + std::to_string(90 + i) + "\n";
    }
    test::write_text(dir + "/lights.csv", list);
    ASSERT_EQ(
        run_cli({"make-samples", "--lights", dir + "/lights.csv", "--out", dir + "/samples.csv"})
            .status,
        0);
    const auto run = run_cli({"evaluate", "--calibration", source_path(test::kExampleCalibration),
                              "--samples", dir + "/samples.csv", "--report", dir + "/r.html"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("best mask of the right type: 0 of 23 (wrong: lamp1 ("),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(" lamp20 ("), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("lamp21 ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" and 3 more)\n"), std::string::npos) << run.out;
    const std::string page = test::read_text(dir + "/r.html");
    EXPECT_NE(page.find(" and 3 more)"), std::string::npos);
}

}  // namespace
}  // namespace speclight::host
