// A small lot through trim and evaluate --lot, and the report page: per-unit and lot
// figures, and a page that parses as XML with its summary, tables and every plot.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "calibration/lot.h"
#include "cli_runner.h"
#include "common/channel_order.h"
#include "common/text_util.h"
#include "model/sensor_model.h"
#include "plot/svg_document.h"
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
        std::vector<std::string> fields, golden_fields;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::vector<std::string> those;
            for (std::string word; words >> word;) those.push_back(word);
            if (line.rfind("lot (", 0) == 0 && those.size() > 3 && those[3] == "own") {
                fields = those;
            }
            if (line.rfind("lot (", 0) == 0 && those.size() > 3 && those[3] == "golden") {
                golden_fields = those;
            }
        }
        ASSERT_EQ(fields.size(), 11u) << run.out;
        EXPECT_EQ(fields[8], "108");  // 3 units of 36 samples
        EXPECT_TRUE(parse_double(fields[9]).has_value()) << fields[9];
        EXPECT_TRUE(parse_double(fields[10]).has_value()) << fields[10];
        // The lot's golden line is every unit's golden evaluation pooled: the untrimmed
        // figures the trim is judged against, not the trimmed ones again.
        const LotEvaluation evaluated =
            evaluate_lot(read_lot(lot), source_path(kGolden), 100, 999, "--calibration");
        std::vector<SampleEvaluation> golden;
        for (const UnitEvaluation& unit : evaluated.units) {
            golden.insert(golden.end(), unit.golden.begin(), unit.golden.end());
        }
        const ErrorSummary cct = summarise(cct_errors(golden));
        const ErrorSummary lux = summarise(lux_errors(golden));
        ASSERT_EQ(golden_fields.size(), 11u) << run.out;
        EXPECT_EQ(std::vector<std::string>(golden_fields.begin() + 4, golden_fields.begin() + 8),
                  (std::vector<std::string>{
                      format_fixed(cct.median_abs, 2), format_fixed(cct.p95_abs, 2),
                      format_fixed(lux.median_abs, 2), format_fixed(lux.p95_abs, 2)}));
        EXPECT_NE(std::vector<std::string>(golden_fields.begin() + 4, golden_fields.begin() + 8),
                  std::vector<std::string>(fields.begin() + 4, fields.begin() + 8));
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
    // The summary's median and 95th percentile of the CCT and the illuminance errors.
    const std::vector<std::string> summary_cct = cells("summary-table", 1);
    const std::vector<std::string> summary_lux = cells("summary-table", 2);
    ASSERT_GT(whole_trimmed.size(), 5u);
    ASSERT_GT(summary_cct.size(), 3u);
    ASSERT_GT(summary_lux.size(), 3u);
    EXPECT_EQ(
        std::vector<std::string>({summary_cct[2], summary_cct[3], summary_lux[2], summary_lux[3]}),
        std::vector<std::string>(whole_trimmed.begin() + 2, whole_trimmed.begin() + 6));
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
// folders and a Windows drive's own are no units, and a truth no light has or a calibration.xml
// that is no file is a fault of the lot, as in a single evaluation.
TEST(Lot, UnitsWithoutTruthShowNoFiguresAndFaultyFilesAreRefused) {
    const std::string dir = make_temp_dir("lot_faults");
    const std::string lot = dir + "/lot";
    std::filesystem::create_directories(lot + "/unit1");
    std::filesystem::create_directories(lot + "/unit2");
    std::filesystem::create_directories(lot + "/.git");
    // What Windows makes at the root of a USB stick that holds the lot.
    std::filesystem::create_directories(lot + "/System Volume Information");
    std::filesystem::create_directories(lot + "/$RECYCLE.BIN");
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

// A lot of two units holding a saturated sample, one whose chromaticity lies outside every
// real light's, and one in full sun. The page names the lot's samples with their unit (the
// table below is unit_001's), flags the saturated rows and counts them, pins the point
// beyond the diagram to its edge with a note, keeps one scale for u and v, prints 120 klx
// in whole lux, and gives each figure its own ids.
TEST(Report, NamesTheLotsSamplesWithTheirUnitFlagsWarningsAndPinsOffDiagramPoints) {
    const std::string dir = make_temp_dir("report_warnings");
    const std::string lot = dir + "/lot";
    std::string samples =
        test::read_text(test::fixture_path("saturated_and_off_diagram_samples.csv"));
    std::filesystem::create_directories(lot + "/unit_001");
    std::filesystem::create_directories(lot + "/unit_002");
    test::write_text(lot + "/unit_001/samples.csv", samples);
    // unit_002's saturated sample saw half the light: the lot's worst illuminance error.
    const std::string said = "65535,65535,1000,2856";
    samples.replace(samples.find(said), said.size(), "65535,65535,500,2856");
    test::write_text(lot + "/unit_002/samples.csv", samples);
    const std::string report = dir + "/lot.html";
    const auto run = run_cli(
        {"evaluate", "--lot", lot, "--calibration", source_path(kGolden), "--report", report});
    ASSERT_EQ(run.status, 0) << run.err;
    // The text table too: whole lux, not "1.2e+05".
    const auto single = run_cli({"evaluate", "--calibration", source_path(kGolden), "--samples",
                                 lot + "/unit_001/samples.csv"});
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_NE(single.out.find(" 120000 "), std::string::npos) << single.out;
    EXPECT_EQ(single.out.find("e+0"), std::string::npos) << single.out;

    tinyxml2::XMLDocument page;
    ASSERT_EQ(page.LoadFile(report.c_str()), tinyxml2::XML_SUCCESS) << page.ErrorStr();
    std::map<std::string, const tinyxml2::XMLElement*> by_id;
    std::vector<std::string> repeated, references;
    std::function<void(const tinyxml2::XMLElement*)> visit = [&](const tinyxml2::XMLElement* e) {
        if (const char* id = e->Attribute("id")) {
            if (!by_id.emplace(id, e).second) repeated.push_back(id);
        }
        if (const char* clip = e->Attribute("clip-path")) references.push_back(clip);
        for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c != nullptr;
             c = c->NextSiblingElement()) {
            visit(c);
        }
    };
    visit(page.RootElement());
    EXPECT_TRUE(repeated.empty()) << repeated.front();
    for (const std::string& url : references) {
        EXPECT_EQ(by_id.count(url.substr(5, url.size() - 6)), 1u) << url;
    }
    const auto text_of = [](const tinyxml2::XMLElement* e) {
        tinyxml2::XMLPrinter printer(nullptr, true);  // compact: the text as written
        e->Accept(&printer);
        std::string text;
        bool in_tag = false;
        for (const char c : std::string(printer.CStr())) {
            if (c == '<') in_tag = true;
            if (!in_tag) text += c;
            if (c == '>') in_tag = false;
        }
        return text;
    };
    const auto rows_of = [&](const char* id) {
        std::vector<std::vector<std::string>> rows;
        std::function<void(const tinyxml2::XMLElement*)> collect =
            [&](const tinyxml2::XMLElement* e) {
                for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c != nullptr;
                     c = c->NextSiblingElement()) {
                    if (std::string(c->Name()) != "tr") {
                        collect(c);
                        continue;
                    }
                    rows.emplace_back();
                    for (const tinyxml2::XMLElement* td = c->FirstChildElement(); td != nullptr;
                         td = td->NextSiblingElement()) {
                        rows.back().push_back(text_of(td));
                    }
                }
            };
        collect(by_id.at(id));
        return rows;
    };

    // The lot's summary names unit and sample; the table below is unit_001's alone.
    const auto summary = rows_of("summary-table");
    ASSERT_GE(summary.size(), 3u);
    EXPECT_EQ(summary[2].front(), "illuminance error (%)");
    EXPECT_EQ(summary[2].back(), "unit_002/saturated");
    const std::string notes = text_of(by_id.at("summary-notes"));
    EXPECT_NE(notes.find("10 samples; 2 with a warning (below);"), std::string::npos) << notes;
    EXPECT_NE(notes.find("(wrong: unit_001/saturated, unit_002/saturated)"), std::string::npos)
        << notes;
    const std::string warnings = text_of(by_id.at("warnings"));
    EXPECT_NE(warnings.find("unit_002/samples.csv:9: field 6 (F1): count 65535 is at or above "
                            "full scale"),
              std::string::npos)
        << warnings;
    std::map<std::string, std::vector<std::string>> sample_rows;
    const auto samples_table = rows_of("sample-table");
    for (const auto& row : samples_table) sample_rows[row.front()] = row;
    const std::vector<std::string>& header = samples_table.front();
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    EXPECT_EQ(sample_rows.at("saturated").at(column("warning")), "a count at full scale");
    EXPECT_EQ(sample_rows.at("planck_2700_50lx").at(column("warning")), "");
    EXPECT_EQ(sample_rows.at("sun_120klx").at(column("true lux")), "120000");
    EXPECT_EQ(sample_rows.at("sun_120klx").at(column("lux")), "119882");

    // The point beyond the diagram: a triangle inside the frame, pointing left (u < 0), and
    // the note with where it lies; one scale for u and v, from the tick labels.
    const auto number = [](const tinyxml2::XMLElement* e, const char* name) {
        return std::stod(e->Attribute(name));
    };
    const tinyxml2::XMLElement* frame = by_id.at("uv-plot-frame");
    const double left = number(frame, "x");
    const double top = number(frame, "y");
    const double right = left + number(frame, "width");
    const double bottom = top + number(frame, "height");
    std::vector<const tinyxml2::XMLElement*> triangles;
    for (const tinyxml2::XMLElement* e = by_id.at("uv-points")->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        if (std::string(e->Name()) == "polygon") triangles.push_back(e);
    }
    ASSERT_EQ(triangles.size(), 1u);
    EXPECT_STREQ(triangles[0]->Attribute("class"), "measured");
    std::vector<Point> corners;
    std::istringstream points(triangles[0]->Attribute("points"));
    for (std::string pair; points >> pair;) {
        const std::size_t comma = pair.find(',');
        corners.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
    }
    ASSERT_EQ(corners.size(), 3u);
    for (const Point& p : corners) {
        EXPECT_GE(p.x, left);
        EXPECT_LE(p.x, right);
        EXPECT_GE(p.y, top);
        EXPECT_LE(p.y, bottom);
    }
    // The tip (the corner farthest from the other two's middle) points left.
    EXPECT_LT(corners[0].x, std::min(corners[1].x, corners[2].x));
    std::string uv_notes;
    for (const tinyxml2::XMLElement* e = by_id.at("uv-notes"); e != nullptr;
         e = e->NextSiblingElement("text")) {
        uv_notes += (uv_notes.empty() ? "" : " ") + text_of(e);
    }
    EXPECT_EQ(uv_notes.find("Note: off_diagram (measured) lies outside the diagram, at u "
                            "-0.0350, v 0.4353; the triangle at the frame's edge points to it."),
              0u)
        << uv_notes;
    std::vector<std::pair<double, double>> u_ticks, v_ticks;  // pixel, value
    for (const tinyxml2::XMLElement* e = by_id.at("uv-axes")->FirstChildElement("text");
         e != nullptr; e = e->NextSiblingElement("text")) {
        if (e->Attribute("class") != nullptr) continue;  // the axis labels
        const char* anchor = e->Attribute("text-anchor");
        auto& ticks = std::string(anchor) == "middle" ? u_ticks : v_ticks;
        ticks.push_back(
            {number(e, std::string(anchor) == "middle" ? "x" : "y"), std::stod(e->GetText())});
    }
    ASSERT_GE(u_ticks.size(), 2u);
    ASSERT_GE(v_ticks.size(), 2u);
    const double px_per_u = (u_ticks.back().first - u_ticks.front().first) /
                            (u_ticks.back().second - u_ticks.front().second);
    const double px_per_v = (v_ticks.front().first - v_ticks.back().first) /
                            (v_ticks.back().second - v_ticks.front().second);
    // Pixels are written to 0.01 px, ticks some 100 px apart.
    EXPECT_NEAR(px_per_u / px_per_v, 1.0, 1e-3) << px_per_u << " " << px_per_v;

    // plot uv's isotemperature lines and Duv limits, under the points: the saturated
    // sample's measured point lies beyond the limits.
    const auto children = [](const tinyxml2::XMLElement* group, const char* name) {
        std::vector<const tinyxml2::XMLElement*> found;
        for (const tinyxml2::XMLElement* e = group->FirstChildElement(name); e != nullptr;
             e = e->NextSiblingElement(name)) {
            found.push_back(e);
        }
        return found;
    };
    const tinyxml2::XMLElement* isotemperature = by_id.at("uv-isotemperature-lines");
    EXPECT_EQ(isotemperature->Parent(), by_id.at("uv-points"));
    EXPECT_EQ(children(isotemperature, "line").size(), 31u);
    EXPECT_EQ(children(by_id.at("uv-duv-limits"), "polyline").size(), 2u);
    EXPECT_NE(text_of(by_id.at("uv-legend")).find("Duv = 0.05: the limit of a valid CCT"),
              std::string::npos);

    // unit_001's CCT errors: three of a per cent or two, saturated's +402.60 % pinned to the
    // top of the frame with a note, and off_diagram's invalid CCT counted.
    const tinyxml2::XMLElement* cct_frame = by_id.at("cct-plot-frame");
    const double cct_top = number(cct_frame, "y");
    EXPECT_EQ(children(by_id.at("cct-points"), "circle").size(), 3u);
    const auto cct_triangles = children(by_id.at("cct-points"), "polygon");
    ASSERT_EQ(cct_triangles.size(), 1u);
    std::vector<double> tip_y;
    std::istringstream cct_points(cct_triangles[0]->Attribute("points"));
    for (std::string pair; cct_points >> pair;)
        tip_y.push_back(std::stod(pair.substr(pair.find(',') + 1)));
    ASSERT_EQ(tip_y.size(), 3u);
    EXPECT_GE(*std::min_element(tip_y.begin(), tip_y.end()), cct_top);
    EXPECT_LT(tip_y[0], std::min(tip_y[1], tip_y[2]));  // pointing up
    std::string cct_notes;
    for (const tinyxml2::XMLElement* e = by_id.at("cct-notes"); e != nullptr;
         e = e->NextSiblingElement("text")) {
        cct_notes += (cct_notes.empty() ? "" : " ") + text_of(e);
    }
    EXPECT_EQ(cct_notes,
              "Note: 1 sample beyond \u00b11.71 %, the range of the rest: saturated, +402.60 %. "
              "The triangle at the frame's edge points to it. 1 sample without a valid CCT is "
              "not drawn.");
}

}  // namespace
}  // namespace speclight::host
