// The layout helpers of the plots: texts kept inside a width, boxes and curves, the
// legend's corner, and the refusal of values that are not numbers.
#include "plot/plot_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/tool_error.h"
#include "plot/svg_document.h"

namespace speclight::host {
namespace {

// Checks the plot helpers on inputs small enough to work out by hand: text measuring, cutting and
// wrapping, box and segment geometry, legend placement and the check for finite values. The text
// cases use a 10 px font, where a regular character counts as 6 px, so widths are multiples of 6.
// Wrapped lines are joined with a bar after each one, which lets a single string show both the
// breaks and any space left at a line's end.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "|";
    return text;
}

TEST(PlotText, WidthCountsCharactersNotBytes) {
    EXPECT_EQ(text_width("abcd", 10.0), 4 * 6.0);
    // Each of these two characters takes three bytes in UTF-8, so counting bytes would give 36
    // instead of 12.
    EXPECT_EQ(text_width("\u2013\u221e", 10.0), 2 * 6.0);
    EXPECT_GT(text_width("abcd", 10.0, true), text_width("abcd", 10.0));
}

TEST(PlotText, FitCutsWithAnEllipsisOnlyWhenTooWide) {
    EXPECT_EQ(fit_text("short", 100.0, 10.0), "short");
    // 10 characters of 6 px fit 60 px: nine and the ellipsis.
    EXPECT_EQ(fit_text("abcdefghijkl", 60.0, 10.0), "abcdefghi\u2026");
    // Never cut inside a UTF-8 sequence.
    EXPECT_EQ(fit_text("\u2013\u2013\u2013\u2013", 18.0, 10.0), "\u2013\u2013\u2026");
}

// In the third case ten characters fit: "x: mask a" has nine, and adding " very" would make
// fourteen, so the line breaks there. The sixteen letters of the last case have no space to break
// at and split into 6, 6 and 4.
TEST(PlotText, WrapBreaksBetweenPiecesThenWordsThenCharacters) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        double max_width;  // at 10 px: 6 px a character
        const char* lines;
    } const kCases[] = {
        {"all on one line", {"a: ", "1 lx, ", "mask F2"}, 600, "a: 1 lx, mask F2|"},
        {"between pieces, trailing space dropped",
         {"sample: ", "12 lx, ", "mask F2"},
         6 * 15,
         "sample: 12 lx,|mask F2|"},
        {"a long piece by its words",
         {"x: ", "mask a very long name"},
         6 * 10,
         "x: mask a|very long|name|"},
        {"a long word by characters", {"abcdefghijklmnop"}, 6 * 6, "abcdef|ghijkl|mnop|"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = wrap_pieces(c.pieces, c.max_width, 10.0);
        EXPECT_EQ(joined(lines), c.lines);
        for (const std::string& line : lines) EXPECT_LE(text_width(line, 10.0), c.max_width);
    }
}

TEST(PlotBox, SegmentsTouchingABox) {
    // The "past a corner" segment overlaps the box in both its x and its y range, yet at x = 30 it
    // is at y = 5, above the box, so comparing ranges alone would wrongly report a touch.
    const Box box{10, 10, 20, 10};  // x 10..30, y 10..20
    struct Case {
        const char* name;
        Point a, b;
        bool touches;
    } const kCases[] = {
        {"inside", {12, 12}, {14, 14}, true},
        {"through, no end inside", {0, 15}, {40, 15}, true},
        {"a vertical spike through", {20, 30}, {20, 0}, true},
        {"beside", {0, 0}, {40, 5}, false},
        {"past a corner", {25, 0}, {40, 15}, false},
        {"diagonal across", {0, 25}, {35, 5}, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(segment_touches(box, c.a, c.b), c.touches);
    }
    // Only the first of the three segments, along y = 15, crosses the box; the others run along x
    // = 40 and y = 0.
    EXPECT_EQ(touching_segments(box, {{0, 15}, {40, 15}, {40, 0}, {0, 0}}), 1);
}

TEST(PlotBox, NudgedInsideMovesTheLeastDistance) {
    const Box bounds{0, 0, 100, 50};
    // The box would end at x = 110, so it moves left by 10 to 80; y already fits and must stay as
    // it is.
    const Box right = nudged_inside({90, 10, 20, 10}, bounds);
    EXPECT_EQ(right.x, 80);
    EXPECT_EQ(right.y, 10);
    const Box above = nudged_inside({-5, -8, 20, 10}, bounds);
    EXPECT_EQ(above.x, 0);
    EXPECT_EQ(above.y, 0);
}

TEST(PlotLegend, GoesToTheCornerTheCurvesLeaveFree) {
    PlotFrame frame;
    frame.x = {0.0, 1.0, 100.0, 700.0};
    // The pixel range of y runs from 500 down to 100 because SVG y grows downwards, so larger
    // values are drawn higher.
    frame.y = {0.0, 1.0, 500.0, 100.0};
    // A curve that rises from bottom left to top right and a flat one along the bottom:
    // only the top left is free.
    const std::vector<Point> rising = {frame.at(0.0, 0.0), frame.at(1.0, 1.0)};
    const std::vector<Point> floor = {frame.at(0.0, 0.05), frame.at(1.0, 0.05)};
    SvgDocument svg(800, 600, "t");
    const Box box = draw_legend(svg, frame, {{"one", "a"}, {"two", "b", true}}, {rising, floor});
    // 400 and 300 are the middle of the frame in pixels, so the legend's corner must lie in the
    // top left quarter.
    EXPECT_LT(box.x, 400);
    EXPECT_LT(box.y, 300);
    EXPECT_EQ(touching_segments(box, rising) + touching_segments(box, floor), 0);
    EXPECT_NE(svg.str().find("id=\"legend-box\""), std::string::npos);
}

TEST(PlotValues, NotANumberIsRefusedByName) {
    // Zero is a finite value and must pass.
    EXPECT_NO_THROW(require_finite("s", {{"lux", 1.0}, {"CCT", 0.0}}));
    struct Case {
        const char* name;
        double value;
        const char* message;
    } const kCases[] = {
        {"NaN", NAN, "cannot plot s: its CCT is not a number"},
        {"infinity", -INFINITY, "cannot plot s: its CCT is infinite"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            // The first value is good, so the message has to name the field that failed and not
            // simply the first one.
            require_finite("s", {{"lux", 1.0}, {"CCT", c.value}});
            ADD_FAILURE() << "accepted";
        } catch (const ToolError& error) {
            // Only a part of the message is compared, so the error may carry more text around it.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace speclight::host
