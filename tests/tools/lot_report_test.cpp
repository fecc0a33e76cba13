// A small lot through trim and evaluate --lot, and the report page: per-unit and lot
// figures, and a page that parses as XML with its summary, tables and every plot.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "cli_runner.h"
#include "common/channel_order.h"
#include "common/text_util.h"
#include "model/sensor_model.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

using test::make_temp_dir;
using test::run_cli;
using test::source_path;

// The golden calibration of the lot: the example.
const std::string& kGolden = test::kExampleCalibration;

// Unit `u` of the lot: the nominal model with each channel's sensitivity scaled by a few
// per cent and two pass bands shifted, written in the model's CSV form.
std::string write_unit_model(const std::string& path, int u) {
    SensorModel model = load_sensor_model(source_path("data/sensor/as7341_responsivity.csv"));
    std::ostringstream out;
    out << "wavelength_nm";
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) out << ',' << channel_names()[id];
    out << '\n';
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        out << kFirstNm + k;
        for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
            const double scale = 1.0 + 0.04 * std::sin(1.7 * (u + 1) * (id + 1));
            const int shift = (id == (u % 8)) ? 2 : (id == ((u + 3) % 8) ? -2 : 0);
            const int from = std::clamp(k - shift, 0, SPEC_SPECTRUM_LEN - 1);
            out << ',' << format_double(scale * model.responsivity[id][from], 9);
        }
        out << '\n';
    }
    test::write_text(path, out.str());
    return path;
}

// The example samples for a file in another folder: their file: sources name the spectra
// by absolute path (evaluate reads every sample's light).
std::string example_samples_elsewhere() {
    std::string text = test::read_text(source_path("data/samples/example.csv"));
    const std::string relative = "file:../";
    const std::string absolute = "file:" + source_path("data/");
    for (std::size_t at = text.find(relative); at != std::string::npos;
         at = text.find(relative, at + absolute.size())) {
        text.replace(at, relative.size(), absolute);
    }
    return text;
}

TEST(Lot, TrimmedUnitsAreEvaluatedPerUnitAndOverTheLotWithAReportPage) {
    const std::string dir = make_temp_dir("lot");
    const std::string lot = dir + "/lot";
    const std::string reference_lights = dir + "/reference.csv";
    test::write_text(reference_lights, "name,source,lux,gain\nbox,planck:2856,1000,auto\n");
    for (int u = 0; u < 3; ++u) {
        const std::string unit = lot + "/unit" + std::to_string(u + 1);
        std::filesystem::create_directories(unit);
        const std::string model = write_unit_model(dir + "/model" + std::to_string(u) + ".csv", u);
        ASSERT_EQ(0, run_cli({"make-samples", "--sensor", model, "--lights",
                              source_path("data/samples/example_lights.csv"), "--out",
                              unit + "/samples.csv"})
                         .status);
        ASSERT_EQ(0, run_cli({"make-samples", "--sensor", model, "--lights", reference_lights,
                              "--out", dir + "/ref" + std::to_string(u) + ".csv"})
                         .status);
        const auto trim =
            run_cli({"trim", "--calibration", source_path(kGolden), "--reference-counts",
                     dir + "/ref" + std::to_string(u) + ".csv", "--reference", "planck:2856",
                     "--out", unit + "/calibration.xml"});
        ASSERT_EQ(0, trim.status) << trim.err;
    }
    const std::string report = dir + "/lot.html";
    const auto run = run_cli(
        {"evaluate", "--lot", lot, "--calibration", source_path(kGolden), "--report", report});
    ASSERT_EQ(0, run.status) << run.err;
    for (const char* row : {"unit1", "unit2", "unit3", "lot (3 units)"}) {
        SCOPED_TRACE(row);
        // Every unit and the lot, with its own (trimmed) and the golden calibration.
        std::istringstream lines(run.out);
        std::string line;
        int found = 0;
        while (std::getline(lines, line)) {
            if (line.rfind(row, 0) == 0 && (line.find(" own ") != std::string::npos ||
                                            line.find(" golden ") != std::string::npos)) {
                ++found;
            }
        }
        EXPECT_EQ(found, 2) << run.out;
    }
    // The lot line keeps its fields ($5..$8 the CCT and lux figures, $9 the samples) and
    // adds the shape error and Δu′v′ medians after them.
    {
        std::istringstream lines(run.out);
        std::vector<std::string> fields;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::vector<std::string> those;
            for (std::string word; words >> word;) those.push_back(word);
            if (line.rfind("lot (", 0) == 0 && those.size() > 3 && those[3] == "own") {
                fields = those;
            }
        }
        ASSERT_EQ(fields.size(), 11u) << run.out;
        EXPECT_EQ(fields[8], "108");  // 3 units of 36 samples
        EXPECT_TRUE(parse_double(fields[9]).has_value()) << fields[9];
        EXPECT_TRUE(parse_double(fields[10]).has_value()) << fields[10];
    }

    tinyxml2::XMLDocument page;
    ASSERT_EQ(page.LoadFile(report.c_str()), tinyxml2::XML_SUCCESS) << page.ErrorStr();
    const tinyxml2::XMLElement* html = page.FirstChildElement("html");
    ASSERT_NE(html, nullptr);
    // Finds the element with this id anywhere below `from`.
    std::function<const tinyxml2::XMLElement*(const tinyxml2::XMLElement*, const char*)> find =
        [&](const tinyxml2::XMLElement* from, const char* id) -> const tinyxml2::XMLElement* {
        for (const tinyxml2::XMLElement* e = from->FirstChildElement(); e != nullptr;
             e = e->NextSiblingElement()) {
            const char* own = e->Attribute("id");
            if (own != nullptr && std::string(own) == id) return e;
            if (const tinyxml2::XMLElement* below = find(e, id)) return below;
        }
        return nullptr;
    };
    // A table's rows, in its <thead> and <tbody> where it has them (the sample table's
    // header repeats on every printed page).
    const auto rows_of = [](const tinyxml2::XMLElement* table) {
        std::vector<const tinyxml2::XMLElement*> rows;
        for (const tinyxml2::XMLElement* e = table->FirstChildElement(); e != nullptr;
             e = e->NextSiblingElement()) {
            if (std::string(e->Name()) == "tr") rows.push_back(e);
            if (std::string(e->Name()) == "thead" || std::string(e->Name()) == "tbody") {
                for (const tinyxml2::XMLElement* tr = e->FirstChildElement("tr"); tr != nullptr;
                     tr = tr->NextSiblingElement("tr")) {
                    rows.push_back(tr);
                }
            }
        }
        return rows;
    };
    for (const char* table : {"summary-table", "sample-table", "lot-table"}) {
        SCOPED_TRACE(table);
        const tinyxml2::XMLElement* t = find(html, table);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->Name(), "table");
        EXPECT_FALSE(rows_of(t).empty());
    }
    // The spectral columns: in the summary, the per-sample and the lot table, every cell a
    // number (each sample of the lot names its light).
    const auto cells = [&](const char* table, int row) {
        std::vector<std::string> texts;
        const auto rows = rows_of(find(html, table));
        const tinyxml2::XMLElement* tr = static_cast<std::size_t>(row) < rows.size()
                                             ? rows[static_cast<std::size_t>(row)]
                                             : nullptr;
        for (const tinyxml2::XMLElement* c = tr ? tr->FirstChildElement() : nullptr; c != nullptr;
             c = c->NextSiblingElement()) {
            texts.push_back(c->GetText() ? c->GetText() : "");
        }
        return texts;
    };
    const std::vector<std::string> sample_header = cells("sample-table", 0);
    const auto column = [&](const std::string& name) {
        return std::find(sample_header.begin(), sample_header.end(), name) - sample_header.begin();
    };
    const std::vector<std::string> first_sample = cells("sample-table", 1);
    for (const char* name :
         {"shape error (%)", "\u0394u\u2032v\u2032", "most negative (% of peak)"}) {
        SCOPED_TRACE(name);
        const auto at = static_cast<std::size_t>(column(name));
        ASSERT_LT(at, first_sample.size());
        EXPECT_TRUE(parse_double(first_sample[at]).has_value()) << first_sample[at];
    }
    std::vector<std::string> summary_labels;
    for (int r = 1; r <= 5; ++r) {
        const auto row = cells("summary-table", r);
        summary_labels.push_back(row.empty() ? "" : row.front());
    }
    EXPECT_EQ(summary_labels,
              (std::vector<std::string>{"CCT error (%)", "illuminance error (%)", "shape error (%)",
                                        "\u0394u\u2032v\u2032", "most negative (% of peak)"}));
    // The summary is the whole lot's (trimmed), not the first unit's, whose samples the
    // table below shows; the golden file is named.
    const auto lot_rows = rows_of(find(html, "lot-table"));
    std::vector<std::string> whole_trimmed;
    for (std::size_t r = 0; r < lot_rows.size(); ++r) {
        const auto row = cells("lot-table", static_cast<int>(r));
        if (row.size() > 2 && row[0] == "whole lot" && row[1] == "trimmed") whole_trimmed = row;
    }
    ASSERT_GT(whole_trimmed.size(), 2u);
    EXPECT_EQ(cells("summary-table", 1).at(2), whole_trimmed[2]);  // CCT median
    const std::string page_text = test::read_text(report);
    EXPECT_NE(page_text.find("Summary: the whole lot, trimmed"), std::string::npos);
    EXPECT_NE(page_text.find("Samples of unit unit1"), std::string::npos);
    EXPECT_NE(page_text.find("Golden calibration (the untrimmed figures) <code>" +
                             source_path(kGolden) + "</code>"),
              std::string::npos);
    const std::vector<std::string> lot_header = cells("lot-table", 0);
    const std::vector<std::string> lot_first = cells("lot-table", 1);
    ASSERT_EQ(lot_header.size(), lot_first.size());
    EXPECT_EQ(lot_header.back(), "\u0394u\u2032v\u2032 median");
    EXPECT_TRUE(parse_double(lot_first.back()).has_value()) << lot_first.back();
    for (const char* figure : {"uv-plot", "cct-plot", "shape-plot", "duv-prime-plot",
                               "spectrum-plot-0", "lot-cct", "lot-lux"}) {
        SCOPED_TRACE(figure);
        const tinyxml2::XMLElement* f = find(html, figure);
        ASSERT_NE(f, nullptr);
        const tinyxml2::XMLElement* svg = f->FirstChildElement("svg");
        ASSERT_NE(svg, nullptr);
        EXPECT_NE(svg->FirstChildElement("g"), nullptr);
    }
    // One spectrum plot per sample of the first unit; nothing the page would fetch.
    EXPECT_NE(find(html, "spectrum-plot-20"), nullptr);
    const std::string text = test::read_text(report);
    EXPECT_EQ(text.find("<script"), std::string::npos);
    EXPECT_EQ(text.find("href="), std::string::npos);
    EXPECT_EQ(text.find("src="), std::string::npos);
}

// A sample the library refuses (all counts 0) is skipped with its file, line and name, as
// a single evaluation skips it; the rest of the lot is evaluated, and the status is 3.
TEST(Lot, ASampleTheLibraryRefusesIsSkippedNotTheWholeLot) {
    const std::string dir = make_temp_dir("lot_refused");
    const std::string unit = dir + "/lot/unit1";
    std::filesystem::create_directories(unit);
    std::string samples = example_samples_elsewhere();
    samples += "dark,none,9,100,999,0,0,0,0,0,0,0,0,0,0,500,2856,,\n";
    test::write_text(unit + "/samples.csv", samples);
    const auto run =
        run_cli({"evaluate", "--lot", dir + "/lot", "--calibration", source_path(kGolden)});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("samples.csv:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": sample 'dark': the library cannot measure this sample"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("unit1"), std::string::npos) << run.out;
}

// A unit whose samples carry no truth shows no figures ("-", not a perfect 0.00), hidden
// folders are no units, and a truth no light has or a calibration.xml that is no file is
// a fault of the lot, as in a single evaluation.
TEST(Lot, UnitsWithoutTruthShowNoFiguresAndFaultyFilesAreRefused) {
    const std::string dir = make_temp_dir("lot_faults");
    const std::string lot = dir + "/lot";
    std::filesystem::create_directories(lot + "/unit1");
    std::filesystem::create_directories(lot + "/unit2");
    std::filesystem::create_directories(lot + "/.git");
    test::write_text(lot + "/unit1/samples.csv", example_samples_elsewhere());
    test::write_text(lot + "/unit2/samples.csv",
                     "atime,astep,F1,F2,F3,F4,F5,F6,F7,F8,NIR,Clear\n"
                     "100,999,2540,4630,7134,8807,9506,9838,12882,13897,11780,30527\n");
    const std::vector<std::string> evaluate = {"evaluate", "--lot", lot, "--calibration",
                                               source_path(kGolden)};
    const auto run = run_cli(evaluate);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(": 2 units"), std::string::npos) << run.out;
    std::istringstream lines(run.out);
    std::string line;
    bool unit2_seen = false;
    while (std::getline(lines, line)) {
        if (line.rfind("unit2 ", 0) != 0) continue;
        unit2_seen = true;
        std::istringstream fields(line);
        std::string name, which, cct_median, cct_p95, lux_median, lux_p95;
        fields >> name >> which >> cct_median >> cct_p95 >> lux_median >> lux_p95;
        EXPECT_EQ(cct_median + cct_p95 + lux_median + lux_p95, "----") << line;
    }
    EXPECT_TRUE(unit2_seen) << run.out;

    // A truth of 0 lx: exit 1 naming the file, line and field.
    std::string zero_lux =
        "atime,astep,F1,F2,F3,F4,F5,F6,F7,F8,NIR,Clear,true_lux\n"
        "100,999,2540,4630,7134,8807,9506,9838,12882,13897,11780,30527,0\n";
    test::write_text(lot + "/unit2/samples.csv", zero_lux);
    const auto zero = run_cli(evaluate);
    EXPECT_EQ(zero.status, 1);
    EXPECT_NE(zero.err.find("unit2/samples.csv:2: true_lux: 0 is not a positive, finite number"),
              std::string::npos)
        << zero.err;

    // A calibration.xml that links to nothing is not a unit without its own.
    test::write_text(lot + "/unit2/samples.csv", example_samples_elsewhere());
    std::filesystem::create_symlink("absent.xml", lot + "/unit2/calibration.xml");
    const auto dangling = run_cli(evaluate);
    EXPECT_EQ(dangling.status, 1);
    EXPECT_NE(dangling.err.find("unit2/calibration.xml is not a readable file"), std::string::npos)
        << dangling.err;

    // A unit calibration that records another integration time than the golden file: the
    // lot is read at one timing, so the unit would be read at the wrong one.
    std::filesystem::remove(lot + "/unit2/calibration.xml");
    std::string xml = test::read_text(source_path(kGolden));
    const std::string said = "ATIME 100, ASTEP 999";
    xml.replace(xml.find(said), said.size(), "ATIME 50, ASTEP 999");
    test::write_text(lot + "/unit2/calibration.xml", xml);
    const auto timing = run_cli(evaluate);
    EXPECT_EQ(timing.status, 1);
    EXPECT_NE(timing.err.find("unit2/calibration.xml' records ATIME 50, ASTEP 999, the lot's "
                              "timing (from '" +
                              source_path(kGolden) + "') is ATIME 100, ASTEP 999"),
              std::string::npos)
        << timing.err;
}

// A skipped sample does not cost the page: it is written with the others, and the status
// still says that samples were skipped.
TEST(Report, IsWrittenWhenSamplesAreSkipped) {
    const std::string dir = make_temp_dir("report_skipped");
    std::string samples = example_samples_elsewhere();
    samples += "dark,none,9,100,999,0,0,0,0,0,0,0,0,0,0,500,2856,,\n";
    test::write_text(dir + "/samples.csv", samples);
    const std::string report = dir + "/report.html";
    const auto run = run_cli({"evaluate", "--calibration", source_path(kGolden), "--samples",
                              dir + "/samples.csv", "--report", report});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find(": sample 'dark': the library cannot measure this sample"),
              std::string::npos)
        << run.err;
    tinyxml2::XMLDocument page;
    EXPECT_EQ(page.LoadFile(report.c_str()), tinyxml2::XML_SUCCESS) << page.ErrorStr();
    // The page says so too: the page is the record that gets printed and filed.
    const std::string text = test::read_text(report);
    EXPECT_NE(text.find("36 samples, 1 skipped (below)"), std::string::npos);
    const std::size_t skipped = text.find("<section id=\"skipped\">");
    ASSERT_NE(skipped, std::string::npos);
    EXPECT_NE(
        text.find(": sample &apos;dark&apos;: the library cannot measure this sample", skipped),
        std::string::npos);
}

// Samples of one colour temperature (a lux sweep of one light) are plotted around it, not
// off a 2000-8000 K frame. A long name keeps its spectrum's title whole: the name on one
// line, what is drawn (with the best mask's name) on the next, and all of it in <title>.
TEST(Report, PlotsASingleColourTemperatureAroundIt) {
    const std::string dir = make_temp_dir("report_sweep");
    const std::string long_name = "line3_station07_unit004217_daylight_10000K_5000lx_run2";
    test::write_text(dir + "/lights.csv",
                     "name,source,lux\nd1,daylight:10000,50\nd2,daylight:10000,500\n" + long_name +
                         ",daylight:10000,5000\n");
    ASSERT_EQ(
        run_cli({"make-samples", "--lights", dir + "/lights.csv", "--out", dir + "/samples.csv"})
            .status,
        0);
    const std::string report = dir + "/report.html";
    ASSERT_EQ(run_cli({"evaluate", "--calibration", source_path(kGolden), "--samples",
                       dir + "/samples.csv", "--report", report})
                  .status,
              0);
    const std::string text = test::read_text(report);
    for (const char* figure : {"cct-plot", "shape-plot", "duv-prime-plot"}) {
        SCOPED_TRACE(figure);
        const std::size_t begin = text.find(std::string("<figure id=\"") + figure + "\"");
        ASSERT_NE(begin, std::string::npos);
        const std::size_t end = text.find("</figure>", begin);
        int points = 0;
        for (std::size_t at = text.find("<circle", begin); at < end;
             at = text.find("<circle", at + 1)) {
            const std::size_t cx = text.find("cx=\"", at) + 4;
            const double x = std::stod(text.substr(cx, text.find('"', cx) - cx));
            EXPECT_GE(x, 80.0);
            EXPECT_LE(x, 740.0);
            ++points;
        }
        EXPECT_EQ(points, 3);
    }
    const std::size_t figure = text.find("<figure id=\"spectrum-plot-2\"");
    ASSERT_NE(figure, std::string::npos);
    const std::string svg = text.substr(figure, text.find("</figure>", figure) - figure);
    EXPECT_NE(svg.find("<title>" + long_name + ": true spectrum, reconstruction and best mask ("),
              std::string::npos);
    EXPECT_NE(svg.find(">" + long_name + ":</text>"), std::string::npos) << svg.substr(0, 2000);
    EXPECT_NE(svg.find(">true spectrum, reconstruction and best mask ("), std::string::npos);
}

}  // namespace
}  // namespace speclight::host
