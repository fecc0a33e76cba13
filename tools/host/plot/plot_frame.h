// The frame of a plot: the data ranges mapped to the plot area, ticks at round numbers,
// the axes with their labels, and the shared look of the plots.
#ifndef SPECLIGHT_HOST_PLOT_FRAME_H
#define SPECLIGHT_HOST_PLOT_FRAME_H

#include <string>
#include <vector>

#include "plot/svg_document.h"

namespace speclight::host {

// A linear map from data values to pixels.
struct Scale {
    double low = 0.0;
    double high = 1.0;
    double px_low = 0.0;
    double px_high = 1.0;

    double operator()(double value) const {
        return px_low + (value - low) / (high - low) * (px_high - px_low);
    }
};

struct PlotFrame {
    Scale x;  // px_low at the left edge
    Scale y;  // px_low at the bottom edge (SVG's y grows downwards)
    double left() const { return x.px_low; }
    double right() const { return x.px_high; }
    double top() const { return y.px_high; }
    double bottom() const { return y.px_low; }

    Point at(double data_x, double data_y) const { return {x(data_x), y(data_y)}; }
};

// About `target` ticks at 1, 2 or 5 times a power of ten, inside [low, high].
std::vector<double> nice_ticks(double low, double high, int target);

// Decimals that show every tick of a step of nice_ticks apart.
int tick_decimals(const std::vector<double>& ticks);

// Font sizes of the plots' texts in pixels, as base_plot_style() sets them.
constexpr double kTextPx = 12.0;
constexpr double kTitlePx = 15.0;
constexpr double kAxisLabelPx = 13.0;
constexpr double kLineGap = 1.35;  // baseline to baseline, in font sizes

// The CSS of the plots: axes, grid, texts, notes and the legend.
std::string base_plot_style();

// Grid lines, the frame, tick labels and axis labels.
void draw_axes(SvgDocument& svg, const PlotFrame& frame, const std::string& x_label,
               const std::string& y_label, int x_ticks, int y_ticks);

// Text sizes are estimated, not measured: a viewer picks its own font. An advance of
// 0.6 em per character (0.66 em bold) is at least what DejaVu Sans and Arial take on
// average, so a text estimated to fit does fit.
double text_width(const std::string& text, double font_px, bool bold = false);

// `text` cut at the end with an ellipsis so that it is at most `max_width` wide.
std::string fit_text(const std::string& text, double max_width, double font_px, bool bold = false);

// Pieces set one after the other (each carries its own separator, such as ", "), broken
// into lines at most `max_width` wide between pieces; a piece wider than a line is broken
// at its spaces and, where a word alone is too wide, within the word. Trailing spaces are
// dropped at each line's end.
std::vector<std::string> wrap_pieces(const std::vector<std::string>& pieces, double max_width,
                                     double font_px, bool bold = false);

// Lines of text from (x, y) downwards, kLineGap font sizes apart; the first one gets `id`.
// Returns the baseline below the last line.
double draw_lines(SvgDocument& svg, double x, double y, const std::vector<std::string>& lines,
                  const std::string& css_class, double font_px, const std::string& id = "");

// The pieces set one after the other in one text (a document's name).
std::string joined(const std::vector<std::string>& pieces);

// Baseline of a plot's first title line.
constexpr double kTitleTop = 28.0;
// The left edge of a picture's plot area, its heading and its notes: room for the tick
// labels and the y axis label that draw_axes sets left of the frame.
constexpr double kPlotLeft = 84.0;
// From the bottom of the plot area to the baseline of the first note: below the tick
// labels and the x axis label of draw_axes.
constexpr double kNotesBelowFrame = 62.0;

// The title and subtitle lines above a plot, kLineGap font sizes apart.
struct PlotHeading {
    std::vector<std::string> title_lines;
    std::vector<std::string> subtitle_lines;

    // Baseline of the first subtitle line.
    double subtitle_top() const {
        return kTitleTop + kTitlePx * kLineGap * static_cast<double>(title_lines.size());
    }
    // Where the plot area may begin.
    double bottom() const {
        return subtitle_top() + kTextPx * kLineGap * static_cast<double>(subtitle_lines.size());
    }
};

// Height of a plot whose note lines begin at `notes_top`: down to the last note's
// baseline, or `notes_top` itself when there are none.
double height_with_notes(double notes_top, const std::vector<std::string>& note_lines);

// A plot's document: the base style and `style`, a white background, and the heading at
// `left`; the first title line gets the id "title". Every id begins with `id_prefix`
// (SvgDocument).
SvgDocument plot_document(double width, double height, const std::string& title,
                          const std::string& style, double left, const PlotHeading& heading,
                          const std::string& id_prefix = "");

// A clip rectangle named `id` over the frame's plot area.
void clip_to_frame(SvgDocument& svg, const PlotFrame& frame, const std::string& id);

// The note lines from (left, notes_top) downwards, the first one with the id "notes".
void draw_notes(SvgDocument& svg, double left, double notes_top,
                const std::vector<std::string>& note_lines);

// A measured value by name, for require_finite.
struct NamedValue {
    const char* name;
    double value;
};

// Throws ToolError when one of the values is NaN or infinite: a picture of numbers that
// are not numbers would show nothing true (a calibration holding NaN gives such results).
void require_finite(const std::string& sample, const std::vector<NamedValue>& values);

// An axis-aligned box in pixels.
struct Box {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
};

// Whether the segment from `a` to `b` touches the box.
bool segment_touches(const Box& box, Point a, Point b);

// The segments of a polyline that touch the box (a single point counts when inside).
int touching_segments(const Box& box, const std::vector<Point>& curve);

// The box moved the least distance that puts it inside `bounds` (its top left corner in
// `bounds` when it is larger).
Box nudged_inside(Box box, const Box& bounds);

// A legend: one line per entry, its sample drawn with the entry's CSS class (a line, or a
// filled box when `box` is set), on a white box.
struct LegendEntry {
    std::string label;
    std::string css_class;
    bool box = false;
};

// The legend put into the corner of the plot area that the fewest segments of `curves`
// touch (top right, top left, bottom right, bottom left on a tie); the box is drawn as
// the rect "legend-box". Returns the box.
Box draw_legend(SvgDocument& svg, const PlotFrame& frame, const std::vector<LegendEntry>& entries,
                const std::vector<std::vector<Point>>& curves);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_PLOT_FRAME_H
