// speclight plot, run as a program: the SVG parses, holds the drawings it is made of, and
// its title carries the sample's measurement.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "common/text_util.h"
#include "io/csv_table.h"
#include "speclight.h"

namespace speclight::host {
namespace {

using test::make_temp_dir;
using test::run_cli;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// The first element, depth first, for which `match` holds.
const XMLElement* find(const XMLElement* from,
                       const std::function<bool(const XMLElement*)>& match) {
    if (match(from)) return from;
    for (const XMLElement* child = from->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (const XMLElement* found = find(child, match)) return found;
    }
    return nullptr;
}

const XMLElement* by_id(const XMLDocument& svg, const std::string& id) {
    return find(svg.RootElement(), [&](const XMLElement* e) {
        const char* value = e->Attribute("id");
        return value != nullptr && id == value;
    });
}

int count_children(const XMLElement* parent, const char* name) {
    int count = 0;
    for (const XMLElement* child = parent->FirstChildElement(name); child != nullptr;
         child = child->NextSiblingElement(name)) {
        ++count;
    }
    return count;
}

struct Point {
    double x, y;
};

std::vector<Point> points_of(const XMLElement* element) {
    std::vector<Point> points;
    const char* text = element->Attribute("points");
    if (text == nullptr) return points;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) {
        const std::size_t comma = pair.find(',');
        points.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
    }
    return points;
}

// Root <svg> with its size, every point of every polyline inside it.
void expect_well_formed_svg(const XMLDocument& svg) {
    const XMLElement* root = svg.RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Name(), "svg");
    EXPECT_STREQ(root->Attribute("xmlns"), "http://www.w3.org/2000/svg");
    const double width = root->DoubleAttribute("width");
    const double height = root->DoubleAttribute("height");
    EXPECT_GT(width, 0.0);
    EXPECT_GT(height, 0.0);
    ASSERT_NE(root->FirstChildElement("title"), nullptr);
    find(root, [&](const XMLElement* e) {
        for (const Point& p : points_of(e)) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        }
        return false;
    });
}

// The example's measurement of one sample, from `measure`.
std::vector<std::string> measured_row(const std::string& sample) {
    const test::CliResult run = run_cli({"measure", "--format", "csv"});
    const CsvTable table = CsvTable::parse(run.out, "measure output");
    for (const CsvRow& row : table.rows()) {
        if (table.text(row, table.column("name")) == sample) {
            return {format_fixed(table.number(row, table.column("lux")), 1),
                    format_fixed(table.number(row, table.column("cct_K")), 0),
                    format_fixed(table.number(row, table.column("duv")), 4),
                    table.text(row, table.column("mask_name"))};
        }
    }
    ADD_FAILURE() << "no sample " << sample;
    return {"", "", "", ""};
}

TEST(CliPlot, SpectrumShowsTheSampleTheBestMaskAndTheBand) {
    const std::string dir = make_temp_dir("plot_spectrum");
    const std::string path = dir + "/d55.svg";
    const test::CliResult run =
        run_cli({"plot", "spectrum", "--sample", "D55_500lx", "--out", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "wrote " + path + "\n");
    XMLDocument svg;
    ASSERT_EQ(svg.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS) << svg.ErrorStr();
    expect_well_formed_svg(svg);

    const XMLElement* spectrum = by_id(svg, "spectrum");
    const XMLElement* mask = by_id(svg, "best-mask");
    const XMLElement* band = by_id(svg, "mask-band");
    ASSERT_NE(spectrum, nullptr);
    ASSERT_NE(mask, nullptr);
    ASSERT_NE(band, nullptr);
    EXPECT_STREQ(spectrum->Name(), "polyline");
    EXPECT_EQ(points_of(spectrum).size(), static_cast<std::size_t>(SPEC_SPECTRUM_LEN));
    EXPECT_EQ(points_of(mask).size(), static_cast<std::size_t>(SPEC_VISIBLE_LEN));
    // Both envelopes over 380..750 nm, one forth and one back.
    EXPECT_STREQ(band->Name(), "polygon");
    EXPECT_EQ(points_of(band).size(), 2u * (SPEC_MASK_RANGE_END + 1));
    // 380 nm and 1000 nm at the two ends of the plot, wavelengths left to right.
    const std::vector<Point> s = points_of(spectrum);
    EXPECT_LT(s.front().x, s.back().x);
    EXPECT_NEAR(points_of(mask).back().x - s.front().x, (s.back().x - s.front().x) * 400.0 / 620.0,
                0.02);

    const XMLElement* title = by_id(svg, "title");
    ASSERT_NE(title, nullptr);
    const std::vector<std::string> m = measured_row("D55_500lx");
    EXPECT_EQ(std::string(title->GetText()),
              "D55_500lx: " + m[0] + " lx, CCT " + m[1] + " K, Duv " + m[2] + ", mask " + m[3]);
}

double distance_to_segment(Point p, Point a, Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    t = std::fmax(0.0, std::fmin(1.0, t));
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

TEST(CliPlot, UvShowsTheLocusTheLinesTheLimitsAndTheSample) {
    const test::CliResult run = run_cli({"plot", "uv", "--sample", "D75_500lx", "--out", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    XMLDocument svg;
    ASSERT_EQ(svg.Parse(run.out.c_str(), run.out.size()), tinyxml2::XML_SUCCESS) << svg.ErrorStr();
    expect_well_formed_svg(svg);

    const XMLElement* locus = by_id(svg, "planckian-locus");
    const XMLElement* lines = by_id(svg, "isotemperature-lines");
    const XMLElement* limits = by_id(svg, "duv-limits");
    const XMLElement* sample = by_id(svg, "sample");
    ASSERT_NE(locus, nullptr);
    ASSERT_NE(lines, nullptr);
    ASSERT_NE(limits, nullptr);
    ASSERT_NE(sample, nullptr);
    EXPECT_GT(points_of(locus).size(), 100u);
    EXPECT_EQ(count_children(lines, "line"), 31) << "one per row of XYZtoCCT_2";
    EXPECT_EQ(count_children(limits, "polyline"), 2) << "Duv = 0.05 on either side";
    EXPECT_STREQ(sample->Name(), "circle");

    // The isotemperature lines reach Duv 0.05 on either side, which gives the scale; at
    // that scale the sample's distance from the drawn locus is its Duv, as the library's
    // Robertson interpolation finds it (to its approximation of the perpendicular).
    const XMLElement* first_line = lines->FirstChildElement("line");
    const double pixels_per_unit =
        std::hypot(first_line->DoubleAttribute("x2") - first_line->DoubleAttribute("x1"),
                   first_line->DoubleAttribute("y2") - first_line->DoubleAttribute("y1")) /
        0.1;
    const Point centre{sample->DoubleAttribute("cx"), sample->DoubleAttribute("cy")};
    const std::vector<Point> curve = points_of(locus);
    double nearest = INFINITY;
    for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
        nearest = std::fmin(nearest, distance_to_segment(centre, curve[i], curve[i + 1]));
    }
    const std::vector<std::string> m = measured_row("D75_500lx");
    EXPECT_NEAR(nearest / pixels_per_unit, std::stod(m[2]), 2e-4);
    const std::string title = svg.RootElement()->FirstChildElement("title")->GetText();
    EXPECT_NE(title.find("CCT " + m[1] + " K, Duv " + m[2]), std::string::npos) << title;
}

TEST(CliPlot, BadChoicesGiveAMessage) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;
    } const kCases[] = {
        {"no such sample",
         {"plot", "spectrum", "--sample", "nope", "--out", "-"},
         1,
         "no sample is named 'nope'"},
        {"no light",
         {"plot", "uv", "--counts", "0,0,0,0,0,0,0,0,0,0", "--out", "-"},
         1,
         "the library cannot measure --counts 0,0,0,0,0,0,0,0,0,0: spec_calculate_cct_ev "
         "returned -2"},
        {"no picture named", {"plot"}, 2, "A subcommand is required"},
        {"sample and line", {"plot", "uv", "--sample", "a", "--line", "4"}, 2, "excludes"},
        {"unwritable output",
         {"plot", "uv", "--out", "/nonexistent/uv.svg"},
         1,
         "cannot write '/nonexistent/uv.svg'"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const test::CliResult run = run_cli(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace speclight::host
