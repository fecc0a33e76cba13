/*
 * Turns data ranges, texts and notes into the parts shared by the plots: ticks, axes, wrapped
 * headings, legend and notes. Text is laid out from estimated widths: wrap_pieces and fit_text
 * both measure through text_width, and the resulting line counts fix where the plot area and the
 * notes lie. A caller therefore wraps its heading and notes first, derives the frame and height
 * from them, and only then makes the document and draws into it. Drawing order matters, because
 * SVG paints later elements over earlier ones. The box geometry near the end lets draw_legend
 * count how much of the curves each corner would cover.
 */
#include "plot/plot_frame.h"

#include <algorithm>
#include <cmath>

#include "common/text_util.h"
#include "common/tool_error.h"

namespace speclight::host {

// The step is the smallest of 1, 2, 5 or 10 powers of ten that is at least (high - low) / target,
// so the ticks can be fewer than asked. For 380 to 1000 and target 12 the rough step is 51.7 and
// the power 10, so the step becomes 100 and the ticks run from 400 to 1000, seven in all.
std::vector<double> nice_ticks(double low, double high, int target) {
    std::vector<double> ticks;
    // The negated comparison also turns away NaN limits. An empty, reversed or infinite range
    // gives no ticks, and draw_axes then draws no grid lines for that axis.
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high) || target < 1) return ticks;
    const double rough = (high - low) / target;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    // The factor 10 is needed for a rough step above five powers, such as 51.7 with power 10.
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * power;
        if (step >= rough) break;
    }
    // Ticks as whole multiples of the step, so that 0.1 + 0.2 never shows as 0.30000004.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; k += 1.0) {
        // The 1e-9 step tolerances in the loop keep a tick that lies on low or high when the
        // division or product rounds slightly past it.
        const double tick = k * step;
        ticks.push_back(std::fabs(tick) < step * 1e-9 ? 0.0 : tick);  // never "-0.00"
    }
    return ticks;
}

// A step of 0.05 gives -log10 = 1.30, rounded up to 2 decimals; a step of 100 gives -2, raised to
// 0. Subtracting 1e-9 keeps a step of 0.1, computed with a tiny rounding error, from asking for 2
// decimals. The ticks must ascend, as nice_ticks returns them.
int tick_decimals(const std::vector<double>& ticks) {
    if (ticks.size() < 2) return 0;
    const double step = ticks[1] - ticks[0];
    return std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

std::string base_plot_style() {
    return "    text { font-family: 'DejaVu Sans', Arial, sans-serif; font-size: 12px; fill: #222; "
           "}\n"
           "    .title { font-size: 15px; font-weight: bold; }\n"
           "    .subtitle { font-size: 12px; fill: #444; }\n"
           "    .note { font-size: 12px; fill: #7f2704; }\n"
           "    .axis-label { font-size: 13px; }\n"
           "    .frame { fill: none; stroke: #444; stroke-width: 1; }\n"
           "    .grid { stroke: #ddd; stroke-width: 1; }\n"
           "    .background { fill: #fff; }\n"
           "    .legend-box { fill: #fff; fill-opacity: 0.88; stroke: #bbb; stroke-width: 1; }\n";
}

void draw_axes(SvgDocument& svg, const PlotFrame& frame, const std::string& x_label,
               const std::string& y_label, int x_ticks, int y_ticks) {
    svg.begin_group("axes");
    const std::vector<double> xs = nice_ticks(frame.x.low, frame.x.high, x_ticks);
    const std::vector<double> ys = nice_ticks(frame.y.low, frame.y.high, y_ticks);
    const int x_decimals = tick_decimals(xs);
    const int y_decimals = tick_decimals(ys);
    for (const double value : xs) {
        const double px = frame.x(value);
        svg.line(px, frame.top(), px, frame.bottom(), "grid");
        svg.text(px, frame.bottom() + 16, format_fixed(value, x_decimals), "", "middle");
    }
    for (const double value : ys) {
        const double py = frame.y(value);
        svg.line(frame.left(), py, frame.right(), py, "grid");
        svg.text(frame.left() - 6, py + 4, format_fixed(value, y_decimals), "", "end");
    }
    // Drawn after the grid so that the outline covers grid lines that fall on the edge of the plot
    // area.
    svg.rect(frame.left(), frame.top(), frame.right() - frame.left(), frame.bottom() - frame.top(),
             "frame", "plot-frame");
    svg.text((frame.left() + frame.right()) / 2, frame.bottom() + 36, x_label, "axis-label",
             "middle");
    // The y label is turned to read upwards and stands 56 px left of the frame, beyond the tick
    // labels that end 6 px from it. Both must fit into the left margin, kPlotLeft.
    const double y_middle = (frame.top() + frame.bottom()) / 2;
    svg.text(frame.left() - 56, y_middle, y_label, "axis-label", "middle", -90.0);
    svg.end_group();
}

namespace {

// Counts every byte except UTF-8 continuation bytes (10xxxxxx), so the three bytes of an ellipsis
// count as one character.
std::size_t code_points(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Plain 12 px text takes 7.2 px a character, and bold 15 px text 9.9 px.
double advance(double font_px, bool bold) {
    return font_px * (bold ? 0.66 : 0.6);
}

// The longest start of `text` (whole UTF-8 sequences) at most `max_width` wide.
std::size_t fitting_prefix(const std::string& text, double max_width, double font_px, bool bold) {
    const double step = advance(font_px, bold);
    double width = 0.0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i + 1;
        // Steps over the continuation bytes, so that a cut never falls inside a character.
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next;
        }
        // The width is a running sum, so the tolerance keeps a character that fits exactly from
        // being lost to rounding.
        if (width + step > max_width + 1e-9) break;
        width += step;
        i = next;
    }
    return i;
}

std::string without_trailing_spaces(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

double text_width(const std::string& text, double font_px, bool bold) {
    return static_cast<double>(code_points(text)) * advance(font_px, bold);
}

// The ellipsis is paid for out of max_width before the cut. Ten characters at 12 px are 72 px
// wide; with 50 px allowed, 42.8 remain beside the ellipsis, which holds five characters. When
// none fits, the ellipsis comes back alone.
std::string fit_text(const std::string& text, double max_width, double font_px, bool bold) {
    if (text_width(text, font_px, bold) <= max_width) return text;
    const std::string ellipsis = "\u2026";
    const std::size_t keep =
        fitting_prefix(text, max_width - text_width(ellipsis, font_px, bold), font_px, bold);
    return without_trailing_spaces(text.substr(0, keep)) + ellipsis;
}

// Fills lines greedily: a piece joins the current line if it fits, otherwise starts a new one if
// it fits there, and is otherwise split into words and then characters.
std::vector<std::string> wrap_pieces(const std::vector<std::string>& pieces, double max_width,
                                     double font_px, bool bold) {
    std::vector<std::string> lines;
    std::string line;
    // Trailing spaces do not count, since flush drops them; a piece's closing separator space may
    // thus hang over the limit.
    const auto fits = [&](const std::string& text) {
        return text_width(without_trailing_spaces(text), font_px, bold) <= max_width;
    };
    // Does nothing for a line that is empty or all spaces, so it may be called at any point
    // without producing blank lines.
    const auto flush = [&] {
        if (!without_trailing_spaces(line).empty()) lines.push_back(without_trailing_spaces(line));
        line.clear();
    };
    for (const std::string& piece : pieces) {
        if (fits(line + piece)) {
            line += piece;
            continue;
        }
        if (fits(piece)) {
            flush();
            line = piece;
            continue;
        }
        // Too wide for a line of its own: word by word from where the line stands, and a
        // word too wide by characters.
        std::size_t start = 0;
        while (start < piece.size()) {
            // Each word keeps the space after it, so that joining words needs no separator.
            std::size_t space = piece.find(' ', start);
            const std::size_t end = space == std::string::npos ? piece.size() : space + 1;
            std::string word = piece.substr(start, end - start);
            start = end;
            if (fits(line + word)) {
                line += word;
                continue;
            }
            flush();
            while (!fits(word)) {
                // At least one byte is taken each round, so the loop ends even when max_width is
                // below one character's advance.
                const std::size_t keep =
                    std::max<std::size_t>(1, fitting_prefix(word, max_width, font_px, bold));
                lines.push_back(word.substr(0, keep));
                word.erase(0, keep);
            }
            // The rest of a split word opens the next line, and later words or pieces may still
            // join it.
            line = word;
        }
    }
    flush();
    return lines;
}

double draw_lines(SvgDocument& svg, double x, double y, const std::vector<std::string>& lines,
                  const std::string& css_class, double font_px, const std::string& id) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only the first line gets the id, because ids must be unique within a document.
        svg.text(x, y, lines[i], css_class, "start", 0.0, i == 0 ? id : std::string());
        y += font_px * kLineGap;
    }
    return y;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

// Ends one font size below the last baseline, leaving room for descenders. Three lines from 500
// have their last baseline at 532.4 and give a height of 544.4.
double height_with_notes(double notes_top, const std::vector<std::string>& note_lines) {
    return notes_top + kTextPx * kLineGap * static_cast<double>(note_lines.size()) -
           (note_lines.empty() ? 0.0 : kTextPx * (kLineGap - 1.0));
}

SvgDocument plot_document(double width, double height, const std::string& title,
                          const std::string& style, double left, const PlotHeading& heading,
                          const std::string& id_prefix) {
    SvgDocument svg(width, height, title, id_prefix);
    svg.add_style(base_plot_style());
    svg.add_style(style);
    // The background comes first, or it would cover what is drawn before it.
    svg.rect(0, 0, width, height, "background");
    draw_lines(svg, left, kTitleTop, heading.title_lines, "title", kTitlePx, "title");
    draw_lines(svg, left, heading.subtitle_top(), heading.subtitle_lines, "subtitle", kTextPx,
               "subtitle");
    return svg;
}

void clip_to_frame(SvgDocument& svg, const PlotFrame& frame, const std::string& id) {
    svg.add_clip_rect(id, frame.left(), frame.top(), frame.right() - frame.left(),
                      frame.bottom() - frame.top());
}

void draw_notes(SvgDocument& svg, double left, double notes_top,
                const std::vector<std::string>& note_lines) {
    if (!note_lines.empty()) draw_lines(svg, left, notes_top, note_lines, "note", kTextPx, "notes");
}

void require_finite(const std::string& sample, const std::vector<NamedValue>& values) {
    for (const NamedValue& named : values) {
        if (std::isfinite(named.value)) continue;
        throw ToolError("cannot plot " + sample + ": its " + named.name + " is " +
                        (std::isnan(named.value) ? "not a number" : "infinite") +
                        " (the calibration gives measurements that are not numbers)");
    }
}

// Points of the segment are a + t (b - a) with t from 0 to 1, and each side of the box narrows
// [t0, t1]. For a 10 by 10 box at the origin and a segment from (-5, 5) to (5, 5), the left side
// raises t0 to 0.5 and the others leave t1 at 1, so it touches. Contact with an edge alone counts
// too.
bool segment_touches(const Box& box, Point a, Point b) {
    // Liang-Barsky: the part of the segment inside each of the box's four half-planes.
    double t0 = 0.0;
    double t1 = 1.0;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - box.x, box.right() - a.x, a.y - box.y, box.bottom() - a.y};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side, so it lies wholly within or wholly beyond it,
        // and dividing by p would be dividing by zero. A single point, given as a == b, is decided
        // by this branch on all four sides.
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) return false;
    }
    return true;
}

int touching_segments(const Box& box, const std::vector<Point>& curve) {
    if (curve.size() == 1) return segment_touches(box, curve[0], curve[0]) ? 1 : 0;
    int count = 0;
    for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
        if (segment_touches(box, curve[i], curve[i + 1])) ++count;
    }
    return count;
}

// The upper limit is applied first and the lower one last, so the top left corner wins when both
// cannot hold. In bounds from 0 to 100, a box 30 wide at 90 moves to 70; one 120 wide goes to -20
// and then back to 0.
Box nudged_inside(Box box, const Box& bounds) {
    box.x = std::max(bounds.x, std::min(box.x, bounds.right() - box.width));
    box.y = std::max(bounds.y, std::min(box.y, bounds.bottom() - box.height));
    return box;
}

Box draw_legend(SvgDocument& svg, const PlotFrame& frame, const std::vector<LegendEntry>& entries,
                const std::vector<std::vector<Point>>& curves) {
    constexpr double kRow = 18.0;
    constexpr double kPad = 8.0;
    constexpr double kInset = 8.0;
    constexpr double kSwatch = 24.0;
    // Room for a label once insets, padding, swatch and the 6 px gap are taken off; a plot area
    // 792 px wide leaves 730.
    const double available = frame.right() - frame.left() - 2 * kInset - 2 * kPad - kSwatch - 6;
    std::vector<std::string> labels;
    double widest = 0.0;
    for (const LegendEntry& entry : entries) {
        labels.push_back(fit_text(entry.label, available, kTextPx));
        widest = std::max(widest, text_width(labels.back(), kTextPx));
    }
    const double width = 2 * kPad + kSwatch + 6 + widest;
    const double height = 2 * kPad + kRow * static_cast<double>(entries.size()) - 6;
    const double left = frame.left() + kInset;
    const double right = frame.right() - kInset - width;
    const double top = frame.top() + kInset;
    const double bottom = frame.bottom() - kInset - height;
    const Box corners[] = {{right, top, width, height},
                           {left, top, width, height},
                           {right, bottom, width, height},
                           {left, bottom, width, height}};
    Box best = corners[0];
    int fewest = -1;
    for (const Box& corner : corners) {
        int touched = 0;
        for (const std::vector<Point>& curve : curves) touched += touching_segments(corner, curve);
        // The strict comparison keeps the earlier corner on a tie, so the order of `corners` is
        // the order of preference. The -1 in `fewest` marks that no corner has been tried yet.
        if (fewest < 0 || touched < fewest) {
            fewest = touched;
            best = corner;
        }
    }

    svg.begin_group("legend");
    svg.rect(best.x, best.y, best.width, best.height, "legend-box", "legend-box");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The text baseline of the row; the swatches are placed upwards from it so that they sit
        // level with the letters.
        const double row = best.y + kPad + 10 + kRow * static_cast<double>(i);
        const double x = best.x + kPad;
        if (entries[i].box) {
            svg.rect(x, row - 9, kSwatch, 10, entries[i].css_class);
        } else {
            svg.line(x, row - 4, x + kSwatch, row - 4, entries[i].css_class);
        }
        svg.text(x + kSwatch + 6, row, labels[i], "");
    }
    svg.end_group();
    return best;
}

}  // namespace speclight::host
