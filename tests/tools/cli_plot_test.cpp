// speclight plot, run as a program: the SVG parses, holds the drawings it is made of, and
// its title carries the sample's measurement.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "common/text_util.h"
#include "io/csv_table.h"
#include "plot/plot_frame.h"
#include "speclight.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

using test::make_temp_dir;
using test::run_cli;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// The first element, depth first, for which `match` holds.
const XMLElement* find(const XMLElement* from,
                       const std::function<bool(const XMLElement*)>& match) {
    // The start element is tested before its descendants, so a search can return `from` itself. A
    // `match` that returns false for every element turns the search into a walk over the whole
    // subtree in document order; expect_well_formed_svg and texts_of use it that way. `from` must
    // not be null.
    if (match(from)) return from;
    for (const XMLElement* child = from->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (const XMLElement* found = find(child, match)) return found;
    }
    return nullptr;
}

// Elements without an id are passed over, since Attribute returns null for them. The result is
// null when no element has the id, so a test checks it before reading attributes from it.
const XMLElement* by_id(const XMLDocument& svg, const std::string& id) {
    return find(svg.RootElement(), [&](const XMLElement* e) {
        const char* value = e->Attribute("id");
        return value != nullptr && id == value;
    });
}

// Counts direct children only; an element of that name nested deeper is not counted.
int count_children(const XMLElement* parent, const char* name) {
    int count = 0;
    for (const XMLElement* child = parent->FirstChildElement(name); child != nullptr;
         child = child->NextSiblingElement(name)) {
        ++count;
    }
    return count;
}

// Reads "x,y" pairs parted by white space: "10,20 30,40" gives (10, 20) and (30, 40). An element
// without a points attribute gives an empty list, so this can be called on an element of any kind.
// std::stod accepts "nan" and "inf", which is why the finiteness check in expect_well_formed_svg
// can see them.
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
    // An ASSERT leaves only this function, not the test that called it. The test goes on after a
    // failure here, so it still makes its own null checks.
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Name(), "svg");
    EXPECT_STREQ(root->Attribute("xmlns"), "http://www.w3.org/2000/svg");
    const double width = root->DoubleAttribute("width");
    const double height = root->DoubleAttribute("height");
    EXPECT_GT(width, 0.0);
    EXPECT_GT(height, 0.0);
    ASSERT_NE(root->FirstChildElement("title"), nullptr);
    // The callback returns false throughout so that find reaches every element; its result is not
    // needed.
    find(root, [&](const XMLElement* e) {
        for (const Point& p : points_of(e)) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        }
        return false;
    });
}

// The example's measurement of one sample, from `measure`.
std::vector<std::string> measured_row(const std::string& sample) {
    // Gets the expected values through a second subcommand, so the tests hold no measured numbers
    // of their own. The order is lux, CCT, Duv, mask name, rounded to 1, 0 and 4 decimals as the
    // plot's title prints them.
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
    // ADD_FAILURE is used because the fatal macros cannot return from a function with a value. The
    // four empty strings keep m[0] to m[3] valid indexes in the caller.
    ADD_FAILURE() << "no sample " << sample;
    return {"", "", "", ""};
}

TEST(CliPlot, SpectrumShowsTheSampleTheBestMaskAndTheBand) {
    const std::string dir = make_temp_dir("plot_spectrum");
    const std::string path = dir + "/d55.svg";
    const test::CliResult run =
        run_cli({"plot", "spectrum", "--sample", "D55_500lx", "--out", path});
    ASSERT_EQ(run.status, 0) << run.err;
    // With a real path, stdout carries only this line; with "--out -" the SVG itself goes to
    // stdout, as the uv test uses it.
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
    // The mask range is counted from index 0 and includes its end, hence the + 1; the polygon
    // holds that many points for each of the two envelopes.
    EXPECT_EQ(points_of(band).size(), 2u * (SPEC_MASK_RANGE_END + 1));
    // 380 nm and 1000 nm at the two ends of the plot, wavelengths left to right.
    const std::vector<Point> s = points_of(spectrum);
    EXPECT_LT(s.front().x, s.back().x);
    // The mask curve ends at 780 nm, 400 nm after the start, while the spectrum spans 620 nm from
    // 380 to 1000. On a plot 620 pixels wide the mask would therefore end 400 pixels from the
    // left. The tolerance is in pixels.
    EXPECT_NEAR(points_of(mask).back().x - s.front().x, (s.back().x - s.front().x) * 400.0 / 620.0,
                0.02);

    const XMLElement* title = by_id(svg, "title");
    ASSERT_NE(title, nullptr);
    const std::vector<std::string> m = measured_row("D55_500lx");
    EXPECT_EQ(std::string(title->GetText()),
              "D55_500lx: " + m[0] + " lx, CCT " + m[1] + " K, Duv " + m[2] + ", mask " + m[3]);
}

// Projects p on the line through a and b; t is the position along it, 0 at a and 1 at b, clamped
// so that the nearest point stays on the segment. For a = (0, 0), b = (10, 0): p = (3, 4) gives t
// = 0.3 and distance 4; p = (13, 4) gives t = 1.3, clamped to 1, and distance 5. When a and b
// coincide, t is 0 and the result is the distance to a, with no division by zero.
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
    // The line runs from Duv -0.05 to +0.05, so its length in pixels stands for 0.1 units: a line
    // of 200 pixels means 2000 pixels per unit, and a sample 6 pixels off the locus has a Duv of
    // 0.003. One scale serves for a slanted line only because u and v are drawn at the same scale.
    const double pixels_per_unit =
        std::hypot(first_line->DoubleAttribute("x2") - first_line->DoubleAttribute("x1"),
                   first_line->DoubleAttribute("y2") - first_line->DoubleAttribute("y1")) /
        0.1;
    const Point centre{sample->DoubleAttribute("cx"), sample->DoubleAttribute("cy")};
    const std::vector<Point> curve = points_of(locus);
    // Starts at infinity so that a locus with fewer than two points, which has no segment, fails
    // the comparison below instead of passing as distance 0.
    double nearest = INFINITY;
    for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
        nearest = std::fmin(nearest, distance_to_segment(centre, curve[i], curve[i + 1]));
    }
    const std::vector<std::string> m = measured_row("D75_500lx");
    // A distance has no sign while Duv has one, so this comparison needs a sample on the positive
    // side of the locus. A sample with a negative Duv would fail here even when drawn correctly.
    EXPECT_NEAR(nearest / pixels_per_unit, std::stod(m[2]), 2e-4);
    // This is the <title> child of the root element, not the drawn text with the id "title" that
    // the spectrum test reads.
    const std::string title = svg.RootElement()->FirstChildElement("title")->GetText();
    EXPECT_NE(title.find("CCT " + m[1] + " K, Duv " + m[2]), std::string::npos) << title;
}

// Parses into a document the caller owns, because an XMLDocument cannot be copied. Each element
// pointer taken from it is valid only as long as that document lives. Both checks are non-fatal,
// so the caller goes on after a failure.
XMLDocument* parsed(const test::CliResult& run, XMLDocument& svg) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(svg.Parse(run.out.c_str(), run.out.size()), tinyxml2::XML_SUCCESS) << run.err;
    return &svg;
}

// DoubleAttribute gives 0 for an attribute that is missing, so an incomplete rect yields zeros and
// no error. `rect` itself must not be null.
Box box_of_rect(const XMLElement* rect) {
    return {rect->DoubleAttribute("x"), rect->DoubleAttribute("y"), rect->DoubleAttribute("width"),
            rect->DoubleAttribute("height")};
}

// Uses EXPECT and a default Box because a function that returns a value cannot use ASSERT.
Box plot_frame_of(const XMLDocument& svg) {
    const XMLElement* frame = by_id(svg, "plot-frame");
    EXPECT_NE(frame, nullptr);
    return frame != nullptr ? box_of_rect(frame) : Box{};
}

// Points on the border count as inside. SVG's y grows downwards, so bottom() is the larger y.
bool inside(const Box& box, Point p) {
    return p.x >= box.x && p.x <= box.right() && p.y >= box.y && p.y <= box.bottom();
}

// The pixels the sample's marker covers: a circle, or the triangle of a pinned sample.
std::vector<Point> marker_extent(const XMLElement* marker) {
    // A circle is given by two opposite corners of its bounding square: centre (100, 50) and
    // radius 4 give (96, 46) and (104, 54). When both lie in an upright box, so does the whole
    // circle. A triangle gives its own corners.
    if (std::string(marker->Name()) == "circle") {
        const double cx = marker->DoubleAttribute("cx");
        const double cy = marker->DoubleAttribute("cy");
        const double r = marker->DoubleAttribute("r");
        return {{cx - r, cy - r}, {cx + r, cy + r}};
    }
    return points_of(marker);
}

// The box a text line covers, from its baseline: ascent 0.8 and descent 0.25 font sizes.
Box text_box(const XMLElement* text, double font_px, bool bold) {
    const double width =
        text_width(text->GetText() != nullptr ? text->GetText() : "", font_px, bold);
    const char* anchor = text->Attribute("text-anchor");
    double x = text->DoubleAttribute("x");
    // SVG's x is the anchor point, not always the left edge. With x = 300 and a width of 80,
    // "middle" puts the left edge at 260 and "end" at 220; without an anchor it stays at 300.
    if (anchor != nullptr && std::string(anchor) == "middle") x -= width / 2;
    if (anchor != nullptr && std::string(anchor) == "end") x -= width;
    // For a baseline at y = 100 and a 20 pixel font, the top is 84 and the height 21, so the
    // bottom is 105: 0.8 of the size above the baseline and 0.25 below it.
    return {x, text->DoubleAttribute("y") - 0.8 * font_px, width, 1.05 * font_px};
}

// Font size and weight of a text by its class, as the document's own CSS sets them.
struct Font {
    // These defaults hold for a text with no class, or whose class has no rule in the style sheet.
    double px = 12.0;
    bool bold = false;
};
Font font_of(const XMLDocument& svg, const XMLElement* text) {
    const char* css_class = text->Attribute("class");
    Font font;
    if (css_class == nullptr) return font;
    const std::string css = svg.RootElement()->FirstChildElement("style")->GetText();
    // The rule is found by its exact spelling, a dot, the class, a space and a brace. The whole
    // class attribute is taken as one name, so an element with two classes would get the default
    // font.
    const std::size_t rule = css.find("." + std::string(css_class) + " {");
    if (rule == std::string::npos) return font;
    // Cut at the closing brace so that a property missing from this rule is not taken from the
    // next one.
    const std::string body = css.substr(rule, css.find('}', rule) - rule);
    const std::size_t size = body.find("font-size: ");
    // 11 is the length of "font-size: ". std::stod stops at the first character that is not part
    // of the number, so "15px" reads as 15.
    if (size != std::string::npos) font.px = std::stod(body.substr(size + 11));
    font.bold = body.find("font-weight: bold") != std::string::npos;
    return font;
}

// Collects in document order by way of find, with a callback that never matches. The pointers
// belong to `svg` and must not outlive it.
std::vector<const XMLElement*> texts_of(const XMLDocument& svg) {
    std::vector<const XMLElement*> texts;
    find(svg.RootElement(), [&](const XMLElement* e) {
        if (std::string(e->Name()) == "text") texts.push_back(e);
        return false;
    });
    return texts;
}

// Joins the note lines with spaces, so a phrase broken between two text elements can still be
// found. Without notes the result is the empty string, which the uv test compares against.
std::string notes_of(const XMLDocument& svg) {
    std::string notes;
    for (const XMLElement* text : texts_of(svg)) {
        const char* css_class = text->Attribute("class");
        if (css_class != nullptr && std::string(css_class) == "note") {
            notes += std::string(text->GetText()) + " ";
        }
    }
    return notes;
}

// The ten counts are in the order F1 to F8, NIR, Clear.
const char* const kF1AndClear = "1000,0,0,0,0,0,0,0,0,1000";  // F1 and Clear: far below the uv axes
const char* const kF2Only = "0,1000,0,0,0,0,0,0,0,0";         // below the default uv axes

// `sample` holds the command line options that choose the sample. `pinned` says whether its marker
// is expected to be the triangle with a note instead of a circle at its true place. Two tests run
// over these cases, so a new one must satisfy both.
struct UvCase {
    const char* name;
    std::vector<std::string> sample;
    bool pinned;
};
const UvCase kUvCases[] = {
    {"inside the default axes", {"--sample", "D75_500lx"}, false},
    {"on the locus", {"--sample", "planck_2700_500lx"}, false},
    {"a fluorescent lamp", {"--sample", "F3_500lx"}, false},
    {"below the default axes: they widen", {"--counts", kF2Only}, false},
    {"far outside the spectral locus: pinned", {"--counts", kF1AndClear}, true},
    // A sample in the bottom corner that the fewest isotemperature lines cross.
    {"deep blue, in the legend's corner",
     {"--counts", "20000,100,0,0,0,0,0,0,0,3000", "--gain", "9"},
     false},
};

// The picture goes to stdout, so the result's `out` can be handed straight to parsed(). `more`
// takes options that do not choose the sample, such as another calibration.
test::CliResult plot(const std::string& picture, const std::vector<std::string>& sample,
                     const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"plot", picture, "--out", "-"};
    args.insert(args.end(), sample.begin(), sample.end());
    args.insert(args.end(), more.begin(), more.end());
    return test::run_cli(args);
}

TEST(CliPlot, UvHoldsTheSampleOrPinsItWithANote) {
    for (const UvCase& c : kUvCases) {
        SCOPED_TRACE(c.name);
        XMLDocument svg;
        parsed(plot("uv", c.sample), svg);
        const Box frame = plot_frame_of(svg);
        const XMLElement* marker = by_id(svg, "sample");
        // A missing marker ends the whole test, the remaining cases included, because the lines
        // below would read through a null pointer.
        ASSERT_NE(marker, nullptr);
        for (const Point& p : marker_extent(marker)) {
            EXPECT_TRUE(inside(frame, p)) << p.x << ", " << p.y;
        }
        EXPECT_EQ(std::string(marker->Name()), c.pinned ? "polygon" : "circle");
        const std::string notes = notes_of(svg);
        if (c.pinned) {
            // The searched text stops before the coordinates, so the test does not depend on their
            // values.
            EXPECT_NE(notes.find("the sample lies outside the diagram, at u "), std::string::npos)
                << notes;
        } else {
            // Axes that were widened to hold the sample must not produce a note either, so nothing
            // at all is accepted here.
            EXPECT_EQ(notes, "");
        }
    }
}

TEST(CliPlot, UvLabelKeepsOffTheLocusAndTheLegendOffTheSample) {
    for (const UvCase& c : kUvCases) {
        SCOPED_TRACE(c.name);
        XMLDocument svg;
        parsed(plot("uv", c.sample), svg);
        const XMLElement* label = by_id(svg, "sample-label");
        ASSERT_NE(label, nullptr);
        const Font font = font_of(svg, label);
        const Box box = text_box(label, font.px, font.bold);
        EXPECT_EQ(touching_segments(box, points_of(by_id(svg, "planckian-locus"))), 0);
        const Box frame = plot_frame_of(svg);
        // Two opposite corners are enough for an upright box within another.
        EXPECT_TRUE(inside(frame, {box.x, box.y}) && inside(frame, {box.right(), box.bottom()}));
        const Box legend = box_of_rect(by_id(svg, "legend-box"));
        for (const Point& p : marker_extent(by_id(svg, "sample"))) EXPECT_FALSE(inside(legend, p));
    }
}

// Every text line inside the canvas, for long labels, a long mask name and notes.
TEST(CliPlot, TextsStayInsideTheCanvasAndKeepTheMaskName) {
    const std::string dir = make_temp_dir("plot_long_names");
    const std::string long_name =
        "F2 cool white fluorescent tube as measured in the second laboratory in the spring of "
        "the year, after the lamp had burnt for a hundred hours";
    std::string xml = test::read_text(test::source_path(test::kExampleCalibration));
    const std::size_t at = xml.find("<name>F2</name>");
    // std::string::replace throws when its position is npos, so the search is checked first.
    ASSERT_NE(at, std::string::npos);
    // 15 is the length of "<name>F2</name>". A different mask name in the search needs a different
    // count here.
    xml.replace(at, 15, "<name>" + long_name + "</name>");
    const std::string calibration = dir + "/long_mask_name.xml";
    test::write_text(calibration, xml);

    struct Case {
        const char* name;
        std::string picture;
        std::vector<std::string> sample;
        std::vector<std::string> more;
    } const kCases[] = {
        {"spectrum, a mask name of 140 characters",
         "spectrum",
         {"--sample", "F3_500lx"},
         {"--calibration", calibration}},
        {"spectrum with notes, a --counts label", "spectrum", {"--counts", kF1AndClear}, {}},
        {"uv, pinned with a note", "uv", {"--counts", kF1AndClear}, {}},
        {"uv, a --counts label", "uv", {"--counts", kF2Only}, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        XMLDocument svg;
        parsed(plot(c.picture, c.sample, c.more), svg);
        const double width = svg.RootElement()->DoubleAttribute("width");
        const double height = svg.RootElement()->DoubleAttribute("height");
        std::string title;
        for (const XMLElement* text : texts_of(svg)) {
            // text_box works from the unrotated x and y, so its box would be wrong for a rotated
            // text.
            if (text->Attribute("transform") != nullptr) continue;  // the rotated y label
            const Font font = font_of(svg, text);
            const Box box = text_box(text, font.px, font.bold);
            EXPECT_GE(box.x, 0.0) << text->GetText();
            EXPECT_LE(box.right(), width) << text->GetText();
            EXPECT_LE(box.bottom(), height) << text->GetText();
            const char* css_class = text->Attribute("class");
            if (css_class != nullptr && std::string(css_class) == "title") {
                // A long title may be spread over several text elements. Joining them with single
                // spaces restores the running text, so the mask name can be looked up in one
                // piece.
                title += std::string(title.empty() ? "" : " ") + text->GetText();
            }
        }
        // Only the case with the changed calibration has extra options, so a non-empty `more`
        // serves as its mark. Another case with extra options would run into these checks as well.
        if (!c.more.empty()) {
            // This rests on the renamed F2 mask being the best one for F3_500lx under the example
            // calibration. If a new calibration changes that, the sample or the renamed mask has
            // to change with it.
            EXPECT_NE(title.find("mask " + long_name), std::string::npos) << title;
            // Shortened in the legend, which then still keeps off the sample.
            EXPECT_EQ(touching_segments(box_of_rect(by_id(svg, "legend-box")),
                                        points_of(by_id(svg, "spectrum"))),
                      0);
        }
    }
}

TEST(CliPlot, SpectrumRangeIsTheSamplesWithTheMasksClipped) {
    // Which samples' best masks rise above their peaks depends on the bundled calibration;
    // that the frame is the sample's and a cut mask is noted does not. The cases hold both.
    struct Case {
        const char* name;
        std::vector<std::string> sample;
    } const kCases[] = {
        {"fluorescent F9", {"--sample", "F9_500lx"}}, {"fluorescent F3", {"--sample", "F3_500lx"}},
        {"LED", {"--sample", "LED-B3_500lx"}},        {"daylight", {"--sample", "D55_500lx"}},
        {"F1 only", {"--counts", kF1AndClear}},
    };
    // Counts the cases whose mask is cut, for the check after the loop.
    int cut = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        XMLDocument svg;
        parsed(plot("spectrum", c.sample), svg);
        const Box frame = plot_frame_of(svg);
        const std::vector<Point> spectrum = points_of(by_id(svg, "spectrum"));
        // y grows downwards, so the highest point of a curve is its smallest y. With a frame at y
        // = 40 and 400 pixels high, the margin allowed below is 28 pixels: a peak at y = 60 passes
        // and one at 70 does not.
        double top = INFINITY;
        for (const Point& p : spectrum) {
            EXPECT_TRUE(inside(frame, p)) << p.x << ", " << p.y;
            top = std::fmin(top, p.y);
        }
        // The sample's peak near the top: the frame is the sample's, with a small margin.
        EXPECT_LT(top - frame.y, 0.07 * frame.height);
        double mask_top = INFINITY;
        for (const Point& p : points_of(by_id(svg, "best-mask")))
            mask_top = std::fmin(mask_top, p.y);
        // The mask's points are written with their true positions even above the frame, and
        // clipping only hides them when drawn. That is why the file still tells: for a frame at y
        // = 40, a mask top at 25 is cut and one at 43 is not.
        const bool mask_cut = mask_top < frame.y;  // the best mask rises above the sample's peak
        cut += mask_cut ? 1 : 0;
        // Comparing two truth values checks both directions: a cut mask must be noted, and a mask
        // that fits must not be.
        EXPECT_EQ(notes_of(svg).find("the best mask rises above the frame") != std::string::npos,
                  mask_cut);
        const XMLElement* curves = by_id(svg, "curves");
        ASSERT_NE(curves, nullptr);
        // The reference to the clip path sits on the group of curves, and it keeps a mask that
        // rises above the frame from being painted outside it.
        EXPECT_STREQ(curves->Attribute("clip-path"), "url(#plot-area)");
        // The legend does not sit on the sample.
        EXPECT_EQ(touching_segments(box_of_rect(by_id(svg, "legend-box")), spectrum), 0);
    }
    // At least one case must be cut and at least one not; otherwise the comparison in the loop
    // would have tested one direction only. When a changed calibration breaks this, other samples
    // are needed in the list.
    EXPECT_GT(cut, 0);
    EXPECT_LT(cut, static_cast<int>(std::size(kCases)));
}

TEST(CliPlot, NegativeReconstructionIsShownAndNoted) {
    struct Case {
        const char* name;
        std::vector<std::string> sample;
        const char* note;  // "" for none
    } const kCases[] = {
        // Where the dips lie depends on the bundled calibration; that they are noted does not.
        {"F1 only", {"--counts", kF1AndClear}, "the reconstruction dips below zero between "},
        {"F9 in the near infrared", {"--sample", "F9_500lx"}, "dips below zero between "},
        {"daylight: none", {"--sample", "D55_500lx"}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        XMLDocument svg;
        parsed(plot("spectrum", c.sample), svg);
        const std::string notes = notes_of(svg);
        // The zero line is found by its class, and null means that it was not drawn.
        const XMLElement* zero = find(svg.RootElement(), [](const XMLElement* e) {
            const char* css_class = e->Attribute("class");
            return css_class != nullptr && std::string(css_class) == "zero";
        });
        // An empty note marks the case without dips: neither the note nor the zero line may
        // appear, and the checks of the dip's position are skipped.
        if (*c.note == '\0') {
            EXPECT_EQ(notes.find("below zero"), std::string::npos) << notes;
            EXPECT_EQ(zero, nullptr);
            continue;
        }
        EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
        // The axis goes below zero and the dip is drawn below the zero line.
        ASSERT_NE(zero, nullptr);
        // The lowest drawn point has the largest y, hence fmax and a start at minus infinity. It
        // must lie under the zero line yet not under the frame, so the dip is visible in full.
        double lowest = -INFINITY;
        for (const Point& p : points_of(by_id(svg, "spectrum"))) lowest = std::fmax(lowest, p.y);
        EXPECT_GT(lowest, zero->DoubleAttribute("y1"));
        EXPECT_LE(lowest, plot_frame_of(svg).bottom());
    }
}

TEST(CliPlot, MeasurementsThatAreNotNumbersAreRefused) {
    const std::string dir = make_temp_dir("plot_nan");
    std::string xml = test::read_text(test::source_path(test::kExampleCalibration));
    // The matrix's first number becomes "nan": the loader reads it, the results are NaN.
    const std::size_t element = xml.find("<calibration_matrix");
    ASSERT_NE(element, std::string::npos);
    // The search starts after the tag's closing '>', so that a digit in one of its attributes is
    // not mistaken for the first matrix value.
    const std::size_t at = xml.find_first_of("-0123456789", xml.find('>', element));
    // The number ends at a comma, a space or a newline, so "-0.0123, 4" becomes "nan, 4". If no
    // number was found, `at` is npos and so is `end`, and the check below stops the test before
    // the replacement.
    const std::size_t end = xml.find_first_of(", \n", at);
    ASSERT_NE(end, std::string::npos);
    xml.replace(at, end - at, "nan");
    const std::string calibration = dir + "/nan_in_matrix.xml";
    test::write_text(calibration, xml);
    for (const char* picture : {"spectrum", "uv"}) {
        SCOPED_TRACE(picture);
        // Written to a real path, not to stdout, so that the last check can tell whether a file
        // was created.
        const std::string out = dir + "/" + picture + ".svg";
        const test::CliResult run = test::run_cli(
            {"plot", picture, "--calibration", calibration, "--sample", "D55_500lx", "--out", out});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("speclight plot: error: the library's lux of D55_500lx is not a "
                               "number"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.find("nan lx"), std::string::npos);
        EXPECT_FALSE(std::ifstream(out).good()) << "no picture written";
    }
}

TEST(CliPlot, BadChoicesGiveAMessage) {
    // `message` need only occur somewhere in stderr. Among these cases, status 2 goes with a
    // command line that the parser rejects, and status 1 with arguments that parse but a run that
    // fails.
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

// plot draws one sample of a file: it warns of that sample's saturated count or other
// integration time, not of the file's first such row, and whatever was warned before.
TEST(CliPlot, WarnsOfTheSampleItDrawsOnly) {
    const std::string dir = test::make_temp_dir("plot_warnings");
    const std::string samples = dir + "/samples.csv";
    test::write_text(samples,
                     "name,gain,atime,astep,F1,F2,F3,F4,F5,F6,F7,F8,NIR,Clear\n"
                     "hot,9,100,999,2540,4630,7134,8807,9506,9838,12882,13897,11780,65535\n"
                     "plain,9,100,999,2540,4630,7134,8807,9506,9838,12882,13897,11780,30527\n"
                     "hot_short,9,29,599,2540,4630,7134,8807,9506,9838,12882,13897,11780,18000\n");
    // The warnings must come in this order and be the only lines on stderr, so a warning about
    // another row of the file fails the case.
    const struct {
        const char* sample;
        std::vector<std::string> warnings;  // the beginnings of stderr's lines
    } kCases[] = {
        {"plain", {}},
        {"hot", {"speclight plot: warning: " + samples + ":2: field 14 (Clear): count 65535"}},
        {"hot_short",
         {"speclight plot: warning: " + samples +
              ":4: field 14 (Clear): count 18000 is at or "
              "above full scale for its ATIME and ASTEP",
          "speclight plot: warning: " + samples + ":4: the sample was taken with ATIME 29"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sample);
        const auto run = run_cli({"plot", "spectrum", "--samples", samples, "--sample", c.sample,
                                  "--out", dir + "/" + c.sample + ".svg"});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = split(run.err, '\n');
        // Two warnings, each ended by a newline, split into three parts, and empty output into
        // one. The check is fatal because the loop below indexes `lines` by the number of expected
        // warnings.
        ASSERT_EQ(lines.size(), c.warnings.size() + 1) << run.err;  // and the last, empty
        for (std::size_t i = 0; i < c.warnings.size(); ++i) {
            // rfind with position 0 can match only at the start of the line, so this tests a
            // prefix and leaves the rest of the message free.
            EXPECT_EQ(lines[i].rfind(c.warnings[i], 0), 0u) << lines[i];
        }
    }
}

}  // namespace
}  // namespace speclight::host
