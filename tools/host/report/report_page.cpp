/*
 * Builds the measurement report as a single XHTML string: summary text, tables and SVG figures set
 * inline, so that it can be printed or filed on its own. report_html first works out the true
 * spectrum of each shown sample, in a list parallel to input.evaluations, and hands it to the
 * chromaticity and spectrum plots by index. The plot functions share one pattern: scan the data
 * for the axis ranges, build a frame, open a document, draw inside the clipped frame, then return
 * the markup through inline_svg. Where notes go below a frame they are composed before the
 * document is opened, since its height depends on them. The figures share one style sheet and one
 * space of ids, so each passes its own id prefix.
 */
#include "report/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>

#include "common/escape.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "model/light_sources.h"
#include "model/reference_colorimetry.h"
#include "plot/plot_frame.h"
#include "plot/spectrum_plot.h"
#include "plot/svg_document.h"
#include "plot/uv_diagram.h"

namespace speclight::host {
namespace {

// SVG units. The margins leave a drawing area of 760 - 80 - 20 = 660 by 420 - 50 - 56 = 314. A
// figure with notes gets a taller document, but its frame is still laid out from kHeight, so the
// notes extend the picture downwards without squeezing the plot.
constexpr double kWidth = 760;
constexpr double kHeight = 420;
constexpr double kLeft = 80;
constexpr double kRight = 20;
constexpr double kTop = 50;
constexpr double kBottom = 56;

// The class names here are the strings that the drawing calls and legend entries below pass as
// their css argument, so a class renamed here must be renamed there too. A legend entry reuses the
// class of the curve it stands for, which keeps the two alike.
const char* const kPlotStyle =
    "    .truth { fill: #2171b5; stroke: none; }\n"
    "    .measured { fill: #fff; stroke: #e6550d; stroke-width: 1.5; }\n"
    "    .join { stroke: #888; stroke-width: 1; }\n"
    "    .locus { fill: none; stroke: #222; stroke-width: 1.5; }\n"
    "    .zero { stroke: #888; stroke-width: 1; }\n"
    "    .true-spectrum { fill: none; stroke: #2171b5; stroke-width: 2; }\n"
    "    .reconstruction { fill: none; stroke: #08306b; stroke-width: 2; stroke-dasharray: 6 3; }\n"
    "    .best-mask { fill: none; stroke: #e6550d; stroke-width: 1.5; stroke-dasharray: 2 3; }\n"
    "    .untrimmed { fill: none; stroke: #e6550d; stroke-width: 2; stroke-dasharray: 8 4; }\n"
    "    .trimmed { fill: none; stroke: #2171b5; stroke-width: 2; }\n"
    "    .legend-box-truth { fill: #2171b5; }\n"
    "    .legend-box-measured { fill: #fff; stroke: #e6550d; stroke-width: 1.5; }\n";

// The page's own look; plain enough to print in black and white: measured points hollow
// beside the filled true ones, the untrimmed curve dashed beside the trimmed.
const char* const kPageStyle =
    "body { font-family: 'DejaVu Sans', Arial, sans-serif; font-size: 13px; color: #222; "
    "margin: 24px; }\n"
    "h1 { font-size: 20px; } h2 { font-size: 16px; margin-top: 28px; }\n"
    "table { border-collapse: collapse; margin: 8px 0; }\n"
    "th, td { border: 1px solid #bbb; padding: 2px 8px; }\n"
    "td.n { white-space: nowrap; }\n"
    "td.n { text-align: right; font-variant-numeric: tabular-nums; }\n"
    "tr.warned td { font-weight: bold; }\n"
    "figure { margin: 12px 0; page-break-inside: avoid; break-inside: avoid; }\n"
    "svg { max-width: 100%; height: auto; }\n"
    "tr { page-break-inside: avoid; break-inside: avoid; }\n"
    "h2 { page-break-after: avoid; break-after: avoid; }\n"
    "@page { size: A4; margin: 12mm; }\n"
    "@media print { body { margin: 0; } section { page-break-before: auto; }\n"
    // On A4 the widest table would squeeze its name column until every <wbr/> breaks: a
    // smaller type, and names at least 14 of its ems wide.
    "  table { font-size: 10px; } td:first-child { min-width: 14em; } }\n";

std::string esc(const std::string& text) {
    return xml_escaped(text);
}

// A name may break after its underscores and hyphens (<wbr/>): a long sample name such as
// line3_station07_unit004217_D65_1000lx wraps in its cell rather than pushing the figures
// off a printed sheet, and a short one stays whole.
std::string breakable(const std::string& text) {
    // Escaping comes first, so that the <wbr/> tags put in afterwards stay markup. Character
    // references such as &amp; hold neither an underscore nor a hyphen, so none is split. For
    // example, a_b-c becomes a_<wbr/>b-<wbr/>c.
    std::string out;
    for (const char c : esc(text)) {
        out += c;
        if (c == '_' || c == '-') out += "<wbr/>";
    }
    return out;
}

// Takes raw text and escapes it here: text already escaped by the caller would show its references
// literally. With `number` true the cell is right-aligned and does not wrap; names and other words
// pass false and may break.
std::string cell(const std::string& text, bool number = true) {
    return number ? "<td class=\"n\">" + esc(text) + "</td>" : "<td>" + breakable(text) + "</td>";
}

// The SVG document without its XML declaration, to stand inside the page.
std::string inline_svg(const SvgDocument& svg) {
    // An XML declaration is allowed only at the very start of a document, and the page has its
    // own, so everything before the <svg tag is cut. Text without that tag is returned whole.
    const std::string text = svg.str();
    const std::size_t start = text.find("<svg");
    return start == std::string::npos ? text : text.substr(start);
}

// The y range is given bottom first, because SVG's y grows downwards: y_low lands at 420 - 56 =
// 364 and y_high at 50. Horizontally x_low lands at 80 and x_high at 740.
PlotFrame frame_of(double x_low, double x_high, double y_low, double y_high) {
    PlotFrame frame;
    frame.x = {x_low, x_high, kLeft, kWidth - kRight};
    frame.y = {y_low, y_high, kHeight - kBottom, kTop};
    return frame;
}

// `title` whole for the document's own title; `title_lines` as the picture shows it. The
// figure's ids begin with `id` and a hyphen: the page holds many figures.
SvgDocument new_plot(const std::string& title, const std::vector<std::string>& title_lines,
                     const std::string& id, double height = kHeight) {
    PlotHeading heading;
    heading.title_lines = title_lines;
    return plot_document(kWidth, height, title, kPlotStyle, kLeft, heading, id + "-");
}

// For a title that fits on one line: the same text serves as the document's title and as the
// single line drawn.
SvgDocument new_plot(const std::string& title, const std::string& id, double height = kHeight) {
    return new_plot(title, std::vector<std::string>{title}, id, height);
}

// The horizontal range of a plot against the true CCT: the samples' own, a span around a
// single colour temperature (a lux sweep of one light), or 2000-8000 K without any.
void cct_range(double& low, double& high) {
    // Callers start with low = 1e9 and high = 0 and widen with extend(), so three states can
    // arrive: a real range, kept as it is; a single value, where 5000 K becomes 4500 to 5500 K; or
    // the untouched start values, with high below low, which fall through to the default.
    if (high > low) return;
    if (high == low) {
        low -= 500.0;
        high += 500.0;
        return;
    }
    low = 2000.0;
    high = 8000.0;
}

// The light a sample saw, from its source and true illuminance, when the file tells.
std::optional<Spectrum> true_spectrum(const Sample& sample, const std::string& samples_path) {
    // Written as !(x > 0) so that a NaN illuminance is turned away along with zero and negative
    // ones; the spectrum could not be scaled to any of them.
    if (sample.source.empty() || !sample.true_lux || !(*sample.true_lux > 0.0)) return {};
    // A source that cannot be turned into a spectrum costs the sample its truth, not the whole
    // report: the plots then treat it as measured only. Other exceptions than ToolError still
    // reach the caller. The source is looked up relative to the samples file's directory, not the
    // working directory.
    try {
        return scaled_to_lux(light_spectrum(sample.source, directory_of(samples_path)),
                             *sample.true_lux, sample.source);
    } catch (const ToolError&) {
        return {};
    }
}

// Widens low..high to take in the value. Starting with low above high makes the first value set
// both ends; starting both at 0, as spectrum_plot does, keeps zero in the range. An infinite value
// would make the axis useless, so non-finite ones are passed over.
void extend(double value, double& low, double& high) {
    if (!std::isfinite(value)) return;
    low = std::min(low, value);
    high = std::max(high, value);
}

// The notes of a diagram name this many samples beyond it, and count the rest.
constexpr std::size_t kNamedOffDiagram = 5;

// Draws true and measured points joined in pairs, or the measured point alone where the truth is
// not known. `truth` must run parallel to input.evaluations, as it is read by the same index. The
// work goes in three passes: find the range, place the points and collect notes on those outside,
// then draw.
std::string uv_plot(const ReportInput& input, const std::vector<std::optional<Spectrum>>& truth) {
    struct Drawn {
        Uv uv;
        std::string name;
    };
    std::vector<std::pair<Drawn, Drawn>> pairs;  // true, measured
    std::vector<Drawn> measured_only;
    // Inverted on purpose, so that the first point sets both ends. This works for coordinates
    // between 0 and 1, where chromaticities of real light lie.
    double u_low = 1.0, u_high = 0.0, v_low = 1.0, v_high = 0.0;
    for (std::size_t j = 0; j < input.evaluations.size(); ++j) {
        const SampleEvaluation& e = input.evaluations[j];
        const Uv measured = uv_1960_of_xy(e.measurement.x, e.measurement.y);
        // A measured chromaticity outside these bounds must not stretch the axes and shrink all
        // the rest. It is still added to the lists below, so it is drawn, pinned to the edge if it
        // falls outside the frame.
        if (within_widest_uv(measured.u, measured.v)) {
            extend(measured.u, u_low, u_high);
            extend(measured.v, v_low, v_high);
        }
        if (truth[j]) {
            const Uv t = uv_1960(tristimulus(*truth[j]));
            extend(t.u, u_low, u_high);
            extend(t.v, v_low, v_high);
            pairs.push_back(
                {{t, e.sample.name + " (true)"}, {measured, e.sample.name + " (measured)"}});
        } else {
            measured_only.push_back({measured, e.sample.name + " (measured)"});
        }
    }
    // True both when nothing was found (the ends still inverted) and when the points span no width
    // at all, where a range of zero would leave no scale. The comma operator puts both assignments
    // under the if.
    if (!(u_high > u_low)) u_low = 0.18, u_high = 0.32;
    if (!(v_high > v_low)) v_low = 0.27, v_high = 0.37;
    // One margin for both axes, from the larger span. With the default window, 0.14 by 0.10, it is
    // 0.014 + 0.005 = 0.019, which gives u 0.161 to 0.339 and v 0.251 to 0.389. The constant part
    // keeps points off the edge when the spans are tiny.
    const double pad = 0.1 * std::max(u_high - u_low, v_high - v_low) + 0.005;
    // Equal scales keep distances true in the diagram, so that a Duv looks the same length in
    // every direction. The size passed must be that of the area frame_of lays out, 660 by 314; if
    // the margins changed in one place alone, the scales would part.
    const UvAxes axes =
        filling_with_equal_scale({u_low - pad, u_high + pad, v_low - pad, v_high + pad},
                                 kWidth - kLeft - kRight, kHeight - kTop - kBottom);
    const PlotFrame frame = frame_of(axes.u_low, axes.u_high, axes.v_low, axes.v_high);
    const Box area{frame.left(), frame.top(), frame.right() - frame.left(),
                   frame.bottom() - frame.top()};

    // Points past the frame are pinned to its edge (edge_marker), each named in a note.
    constexpr double kMarkerRadius = 3.5;
    // Keeps the point's real position next to the place where its marker goes, because the
    // triangle of a pinned marker is shaped from both.
    struct Placed {
        EdgeMarker marker;
        Point true_at;
    };
    std::vector<std::string> off_diagram;
    // Placing a point also records its note when it is pinned, so this must run exactly once per
    // point, or notes would repeat. It runs before the document is opened, since the number of
    // notes decides the document's height.
    const auto place = [&](const Drawn& p) {
        const Point true_at = frame.at(p.uv.u, p.uv.v);
        const EdgeMarker marker = edge_marker(area, true_at, kMarkerRadius);
        if (marker.pinned) off_diagram.push_back(off_diagram_note(p.name, p.uv.u, p.uv.v));
        return Placed{marker, true_at};
    };
    std::vector<std::pair<Placed, Placed>> placed_pairs;
    // Elements of a braced list are evaluated from left to right, so a pair's true point is noted
    // before its measured one. Passing the two calls as ordinary function arguments would not
    // promise that order.
    for (const auto& [t, m] : pairs) placed_pairs.push_back({place(t), place(m)});
    std::vector<Placed> placed_measured;
    for (const Drawn& m : measured_only) placed_measured.push_back(place(m));
    std::vector<std::string> note_lines;
    const double line_width = kWidth - kLeft - kRight;
    // Each named point is wrapped by itself, so that its note starts on a new line. Pairs come
    // before the samples that were measured only, so with many points outside it is the latter
    // that are merely counted.
    for (std::size_t i = 0; i < off_diagram.size() && i < kNamedOffDiagram; ++i) {
        for (std::string& line : wrap_pieces({off_diagram[i]}, line_width, kTextPx)) {
            note_lines.push_back(std::move(line));
        }
    }
    if (!off_diagram.empty()) {
        // The first character is dropped because the sentence here either opens a line or follows
        // text that already ends in a space. With eight points outside, five are named and the
        // line begins "And 3 more points lie outside the diagram."
        std::string rest = std::string(kOffDiagramMeaning).substr(1);
        if (off_diagram.size() > kNamedOffDiagram) {
            rest = "And " + std::to_string(off_diagram.size() - kNamedOffDiagram) +
                   " more points lie outside the diagram. " + rest;
        }
        for (std::string& line : wrap_pieces({rest}, line_width, kTextPx)) {
            note_lines.push_back(std::move(line));
        }
    }
    // Without notes the figure keeps its standard height; with them it grows by what they need.
    const double notes_top = frame.bottom() + kNotesBelowFrame;
    const double height = note_lines.empty() ? kHeight : height_with_notes(notes_top, note_lines);

    SvgDocument svg =
        new_plot("Chromaticity: true (blue) and measured (orange), CIE 1960 (u, v)", "uv", height);
    svg.add_style(kIsotemperatureStyle);
    // The name must match the one given to begin_group below, which ties the points and lines to
    // this clip. The legend and notes are drawn after end_group; the notes lie below the frame and
    // would be cut away inside the group.
    clip_to_frame(svg, frame, "area");
    draw_axes(svg, frame, "u", "v", 8, 6);
    svg.begin_group("points", "", "area");
    // Under the points, as plot uv draws them: a measured point beyond the dashed limits
    // has no valid CCT.
    std::vector<std::vector<Point>> obstacles = draw_isotemperature_lines(svg, frame);
    std::vector<Point> locus;
    // Steps of 2 % rather than of fixed kelvins, since chromaticity moves ever more slowly as the
    // temperature rises. That makes 163 points, the last near 24,730 K, dense enough at the red
    // end for the polyline to look smooth.
    for (double t = 1000.0; t <= 25000.0; t *= 1.02) {
        const Uv p = planck_uv(t);
        locus.push_back(frame.at(p.u, p.v));
    }
    svg.polyline(locus, "locus", "locus");
    // For the legend's corner a marker weighs as much as a long stretch of the locus: a
    // legend over a sample hides it, one over a line hides little.
    constexpr int kMarkerWeight = 20;
    obstacles.push_back(locus);
    // Draws one marker and registers it as an obstacle for the legend. The weight is given by
    // repetition: the same entry is inserted kMarkerWeight times, whereas the locus above is
    // entered once.
    const auto draw = [&](const Placed& p, double radius, const char* css) {
        if (p.marker.pinned) {
            // In a corner of the frame, where a legend goes: the whole triangle weighs.
            std::vector<Point> triangle = edge_triangle(p.marker.at, p.true_at, radius);
            svg.polygon(triangle, css);
            // A polygon closes itself when drawn, but as an obstacle the triangle is a plain list
            // of points, so the first is repeated to include the third side. This has to come
            // after the polygon call.
            triangle.push_back(triangle.front());
            obstacles.insert(obstacles.end(), kMarkerWeight, triangle);
        } else {
            obstacles.insert(obstacles.end(), kMarkerWeight, {p.marker.at});
            svg.circle(p.marker.at.x, p.marker.at.y, radius, css);
        }
    };
    for (const auto& [t, m] : placed_pairs) {
        // A pinned point's line would run along the frame to a place it is not.
        if (!t.marker.pinned && !m.marker.pinned) {
            svg.line(t.marker.at.x, t.marker.at.y, m.marker.at.x, m.marker.at.y, "join");
        }
        // The true point goes first, so that the measured marker lies on top where the two nearly
        // coincide.
        draw(t, kMarkerRadius, "truth");
        draw(m, 3.0, "measured");
    }
    for (const auto& m : placed_measured) draw(m, 3.0, "measured");
    svg.end_group();
    std::vector<LegendEntry> legend = {{"true", "legend-box-truth", true},
                                       {"measured", "legend-box-measured", true},
                                       {"Planckian locus", "locus", false}};
    for (LegendEntry& entry : isotemperature_legend()) legend.push_back(std::move(entry));
    // Must follow all the drawing above, because the obstacles list is filled as the points are
    // drawn.
    draw_legend(svg, frame, legend, obstacles);
    draw_notes(svg, kLeft, notes_top, note_lines);
    return inline_svg(svg);
}

// The CCT error's range holds every sample's but those far beyond the rest: one CCT from a
// light the calibration does not describe (+400 %) would squash every other sample onto
// zero. Beyond five times the median |error|, and beyond 2 % at least, a sample is pinned
// to the frame's edge instead, named in a note.
constexpr double kOutlierTimesMedian = 5.0;
constexpr double kOutlierFloorPercent = 2.0;

// Plots the signed CCT error against the true CCT, zero in the middle. The first loop finds the
// ranges, the second places the markers and gathers the names of the pinned ones for the note, and
// only then is the document opened, at the height the note calls for.
std::string cct_error_plot(const ReportInput& input) {
    // With a median of 0.3 %, five times it is 1.5 % and the floor of 2 % applies; with a median
    // of 0.8 % the limit is 4 %. The median is used because a few wild samples hardly move it,
    // unlike a mean.
    const double outlier =
        std::max(kOutlierFloorPercent,
                 kOutlierTimesMedian * summarise(cct_errors(input.evaluations)).median_abs);
    // The vertical range starts at 0.5 %, so that tiny errors are not blown up to fill the whole
    // height. The horizontal start values are the inverted pair that cct_range recognises when no
    // sample has widened them.
    double x_low = 1e9, x_high = 0.0, y_max = 0.5;
    std::size_t invalid = 0;
    for (const SampleEvaluation& e : input.evaluations) {
        if (!e.measurement.valid) ++invalid;
        if (!e.cct_error_percent) continue;
        // Relies on an error being present only where the sample has a true CCT; the second loop
        // does too. An outlier widens the horizontal range like any other sample, and is kept out
        // of the vertical one alone.
        extend(*e.sample.true_cct_k, x_low, x_high);
        const double size = std::fabs(*e.cct_error_percent);
        if (size <= outlier) y_max = std::max(y_max, size);
    }
    cct_range(x_low, x_high);
    // With samples from 2700 to 6500 K the margin is 190 + 100 = 290 K, so the axis runs from 2410
    // to 6790 K.
    const double pad = 0.05 * (x_high - x_low) + 100.0;
    const PlotFrame frame = frame_of(x_low - pad, x_high + pad, -1.1 * y_max, 1.1 * y_max);
    const Box area{frame.left(), frame.top(), frame.right() - frame.left(),
                   frame.bottom() - frame.top()};

    constexpr double kMarkerRadius = 3.5;
    std::vector<std::pair<EdgeMarker, Point>> markers;  // where drawn, where it lies
    std::vector<std::string> beyond;
    for (const SampleEvaluation& e : input.evaluations) {
        if (!e.cct_error_percent) continue;
        const Point true_at = frame.at(*e.sample.true_cct_k, *e.cct_error_percent);
        markers.push_back({edge_marker(area, true_at, kMarkerRadius), true_at});
        // Pinning is decided by the frame, not by `outlier`: the frame reaches a tenth past y_max,
        // so a sample just over the limit can still fall inside it and be drawn where it lies.
        // Going by the marker keeps the note in step with the triangles.
        if (markers.back().first.pinned) {
            beyond.push_back(e.sample.name + ", " + format_signed_fixed(*e.cct_error_percent, 2) +
                             " %");
        }
    }
    std::string note;
    if (!beyond.empty()) {
        // The figure quoted is the frame's own edge, 1.1 times y_max, because that is what the
        // triangles are pinned to. With y_max at 1.5 the note says "beyond ±1.65 %".
        note = "Note: " + plural(beyond.size(), "sample") + " beyond \u00b1" +
               format_fixed(1.1 * y_max, 2) + " %, the range of the rest: ";
        for (std::size_t i = 0; i < beyond.size() && i < kNamedOffDiagram; ++i) {
            note += (i > 0 ? "; " : "") + beyond[i];
        }
        if (beyond.size() > kNamedOffDiagram) {
            note += "; and " + std::to_string(beyond.size() - kNamedOffDiagram) + " more";
        }
        note += beyond.size() == 1 ? ". The triangle at the frame's edge points to it."
                                   : ". The triangles at the frame's edge point to them.";
    }
    // Shares one paragraph with the note on pinned samples, with a space between them when both
    // are there, so the two are wrapped together below.
    if (invalid > 0) {
        note += std::string(note.empty() ? "" : " ") + plural(invalid, "sample") +
                " without a valid CCT " + (invalid == 1 ? "is" : "are") + " not drawn.";
    }
    const std::vector<std::string> note_lines =
        note.empty() ? std::vector<std::string>{}
                     : wrap_pieces({note}, kWidth - kLeft - kRight, kTextPx);
    const double notes_top = frame.bottom() + kNotesBelowFrame;
    const double height = note_lines.empty() ? kHeight : height_with_notes(notes_top, note_lines);

    SvgDocument svg = new_plot("CCT error against the true CCT", "cct", height);
    clip_to_frame(svg, frame, "area");
    draw_axes(svg, frame, "true CCT (K)", "CCT error (%)", 8, 8);
    svg.begin_group("points", "", "area");
    // Drawn before the markers, so that a point of nearly zero error covers the line and not the
    // other way round.
    svg.line(frame.left(), frame.y(0.0), frame.right(), frame.y(0.0), "zero");
    for (const auto& [marker, true_at] : markers) {
        if (marker.pinned) {
            svg.polygon(edge_triangle(marker.at, true_at, kMarkerRadius), "measured");
        } else {
            svg.circle(marker.at.x, marker.at.y, kMarkerRadius, "measured");
        }
    }
    svg.end_group();
    draw_notes(svg, kLeft, notes_top, note_lines);
    return inline_svg(svg);
}

// One point per sample that has a spectral error and a true CCT: `value` of it against the
// true CCT, from 0 up.
template <typename Value>
std::string spectral_plot(const ReportInput& input, const std::string& title,
                          const std::string& y_label, const std::string& id, Value value) {
    // `value` picks the figure out of a SpectralError. It is called twice per sample, once for the
    // range and once for the point, so it must give the same answer both times.
    double x_low = 1e9, x_high = 0.0, y_max = 0.0;
    for (const SampleEvaluation& e : input.evaluations) {
        if (!e.spectral || !e.sample.true_cct_k) continue;
        extend(*e.sample.true_cct_k, x_low, x_high);
        y_max = std::max(y_max, value(*e.spectral));
    }
    cct_range(x_low, x_high);
    // With no usable sample, or with errors of zero throughout, the axis would have no height; 1
    // stands in for the maximum, and the axis runs to 1.1.
    if (!(y_max > 0.0)) y_max = 1.0;
    const double pad = 0.05 * (x_high - x_low) + 100.0;
    const PlotFrame frame = frame_of(x_low - pad, x_high + pad, 0.0, 1.1 * y_max);
    SvgDocument svg = new_plot(title, id);
    clip_to_frame(svg, frame, "area");
    draw_axes(svg, frame, "true CCT (K)", y_label, 8, 8);
    svg.begin_group("points", "", "area");
    for (const SampleEvaluation& e : input.evaluations) {
        // The same test as in the range loop above. If the two differed, a point could be drawn
        // that the axes were not sized for.
        if (!e.spectral || !e.sample.true_cct_k) continue;
        svg.circle(frame.x(*e.sample.true_cct_k), frame.y(value(*e.spectral)), 3.5, "measured");
    }
    svg.end_group();
    return inline_svg(svg);
}

// Draws one sample's reconstruction with its best mask and, where known, its true spectrum.
// `index` is the sample's place in the report and serves to keep the figure's ids apart from those
// of its siblings.
std::string spectrum_plot(const SampleEvaluation& e, const LoadedCalibration& sensor,
                          const std::optional<Spectrum>& truth, std::size_t index) {
    const Spectrum reconstruction = reconstruction_of(sensor, e.reading);
    double mean = 0.0;
    // This mean is the level the mask is scaled to, so that mask and reconstruction lie over each
    // other and differ by shape, not by brightness.
    spec_calc_spectrum_mean(reconstruction.data(), 0, SPEC_MASK_RANGE_END, &mean);
    const spec_param_from_xml_t& param = sensor.param();
    const spec_light_source_mask_t* mask = nullptr;
    // The measurement carries the mask's name, so the mask is looked up again in the calibration's
    // table. If two share a name, the last one wins. If none matches, the pointer stays null,
    // `best` stays empty, and both the mask's curve and its legend entry are left out.
    for (uint32_t m = 0; m < param.mask_count; ++m) {
        if (e.measurement.mask_name == param.masks[m].name) mask = &param.masks[m];
    }
    const std::vector<double> best =
        mask == nullptr ? std::vector<double>() : mask_scaled_to_mean(*mask, mean);
    // Starting at zero keeps the baseline in view, whatever the curves do.
    double low = 0.0, high = 0.0;
    for (const double v : reconstruction) extend(v, low, high);
    for (const double v : best) extend(v, low, high);
    if (truth) {
        for (const double v : *truth) extend(v, low, high);
    }
    // Curves that are zero throughout leave no range to draw in, so the axis is given a height of
    // 1.
    if (!(high > low)) high = low + 1.0;
    const double pad = 0.06 * (high - low);
    // The title in at most two lines, so that the best mask's name is not cut off; the frame
    // moves down by the second line.
    const double title_width = kWidth - kLeft - kRight;
    const std::string drawn = std::string(truth ? "true spectrum, " : "") +
                              "reconstruction and best mask (" + e.measurement.mask_name + ")";
    std::vector<std::string> title =
        wrap_pieces({e.sample.name + ": ", drawn}, title_width, kTitlePx, true);
    if (title.size() > 2) {
        // A long name: the name alone on the first line, what is drawn on the second.
        title = {fit_text(e.sample.name + ":", title_width, kTitlePx, true),
                 fit_text(drawn, title_width, kTitlePx, true)};
    }
    // Zero for a title of one line, one line's height for two. The title must have at least one
    // line, since size() is unsigned and 0 - 1 would wrap to a huge number.
    const double title_drop = kTitlePx * kLineGap * static_cast<double>(title.size() - 1);
    // The axis starts exactly at 0 unless a curve dips below it. With values from -0.02 to 1 the
    // pad is 0.06 × 1.02 = 0.0612, and the axis runs from -0.0812 to 1.0612.
    PlotFrame frame = frame_of(380.0, 1000.0, low < 0.0 ? low - pad : 0.0, high + pad);
    // Only the upper edge moves down, from 50 to 50 + title_drop; the bottom stays at 364, so the
    // frame gets shorter and the picture keeps its height.
    frame.y = {frame.y.low, frame.y.high, kHeight - kBottom, kTop + title_drop};
    const std::string id = "spectrum-" + std::to_string(index);
    // The document's own title gets the full text, even where the drawn lines had to be shortened
    // to fit.
    SvgDocument svg = new_plot(e.sample.name + ": " + drawn, title, id);
    clip_to_frame(svg, frame, "area");
    draw_axes(svg, frame, "wavelength (nm)", kReconstructionPowerLabel, 12, 6);
    svg.begin_group("curves", "", "area");
    std::vector<std::vector<Point>> curves;
    // Entry k stands for the wavelength kFirstNm + k, in steps of 1 nm. The count goes with the
    // array: the mask is drawn for SPEC_VISIBLE_LEN entries, the spectra for SPEC_SPECTRUM_LEN. A
    // non-finite value is skipped and the line joins its neighbours. The points are kept
    // afterwards as obstacles for the legend.
    const auto curve = [&](const double* values, int count, const char* css) {
        std::vector<Point> points;
        for (int k = 0; k < count; ++k) {
            if (std::isfinite(values[k])) points.push_back(frame.at(kFirstNm + k, values[k]));
        }
        svg.polyline(points, css);
        curves.push_back(std::move(points));
    };
    if (truth) curve(truth->data(), SPEC_SPECTRUM_LEN, "true-spectrum");
    curve(reconstruction.data(), SPEC_SPECTRUM_LEN, "reconstruction");
    if (!best.empty()) curve(best.data(), SPEC_VISIBLE_LEN, "best-mask");
    svg.end_group();
    std::vector<LegendEntry> legend;
    if (truth) legend.push_back({"true spectrum", "true-spectrum", false});
    legend.push_back({"reconstruction", "reconstruction", false});
    if (!best.empty()) legend.push_back({"best mask (scaled)", "best-mask", false});
    draw_legend(svg, frame, legend, curves);
    return inline_svg(svg);
}

// Cumulative fraction of |errors| at or below each value, for golden and own.
std::string distribution_plot(const std::vector<NamedError>& untrimmed,
                              const std::vector<NamedError>& trimmed, const std::string& what,
                              const std::string& id) {
    // Both sets share this upper end, so that the two curves can be compared on one axis. Starting
    // at 0.1 keeps the axis from shrinking to nothing when the errors are zero or there are none.
    double high = 0.1;
    for (const auto* set : {&untrimmed, &trimmed}) {
        for (const NamedError& e : *set) high = std::max(high, std::fabs(e.error));
    }
    const PlotFrame frame = frame_of(0.0, 1.05 * high, 0.0, 1.0);
    SvgDocument svg =
        new_plot("Lot: distribution of |" + what + " error|, untrimmed against trimmed", id);
    clip_to_frame(svg, frame, "area");
    draw_axes(svg, frame, "|" + what + " error| (%)", "fraction of samples at or below", 8, 5);
    svg.begin_group("curves", "", "area");
    std::vector<std::vector<Point>> curves;
    const auto curve = [&](const std::vector<NamedError>& errors, const char* css) {
        // An empty set has no distribution, and n would be 0. The legend entries below are left
        // out under the same condition.
        if (errors.empty()) return;
        std::vector<double> magnitudes;
        for (const NamedError& e : errors) magnitudes.push_back(std::fabs(e.error));
        std::sort(magnitudes.begin(), magnitudes.end());
        std::vector<Point> points{frame.at(0.0, 0.0)};
        const double n = static_cast<double>(magnitudes.size());
        // Two points per error make a staircase: a vertical rise of 1/n at the error's size, then
        // a level run to the next. Errors of -2, 1 and 3 are sorted as 1, 2, 3, and the curve
        // climbs to 1/3 at 1, to 2/3 at 2 and to 1 at 3. Equal errors stack into one taller step.
        for (std::size_t i = 0; i < magnitudes.size(); ++i) {
            points.push_back(frame.at(magnitudes[i], static_cast<double>(i) / n));
            points.push_back(frame.at(magnitudes[i], static_cast<double>(i + 1) / n));
        }
        // Carries the curve along the top to the right edge, so that a set whose worst error is
        // small does not seem to stop short.
        points.push_back(frame.at(1.05 * high, 1.0));
        svg.polyline(points, css);
        curves.push_back(std::move(points));
    };
    curve(untrimmed, "untrimmed");
    curve(trimmed, "trimmed");
    svg.end_group();
    std::vector<LegendEntry> legend;
    if (!untrimmed.empty())
        legend.push_back({"untrimmed (golden calibration)", "untrimmed", false});
    if (!trimmed.empty()) legend.push_back({"trimmed (each unit's own)", "trimmed", false});
    draw_legend(svg, frame, legend, curves);
    return inline_svg(svg);
}

// What a sample's row flags, in short: a count at full scale (the reader's warning) and
// counts rescaled from another integration time. Either makes its figures suspect, and the
// page is what gets printed and filed without the command's standard error.
std::vector<std::string> row_flags(const SampleEvaluation& e) {
    // Tests the same two conditions as warning_texts, in the same order. A condition added to one
    // belongs in the other as well, or a row would be bold without an explanation in the list, or
    // the reverse.
    std::vector<std::string> flags;
    if (!e.sample.full_scale_warning.empty()) flags.push_back("a count at full scale");
    if (e.rescaled) {
        // Relies on `rescaled` being set only for a sample that states both its ATIME and its
        // ASTEP, as both are read without a test.
        flags.push_back("rescaled from ATIME " + std::to_string(*e.sample.atime) + ", ASTEP " +
                        std::to_string(*e.sample.astep));
    }
    return flags;
}

// The same in full, for the list of warnings below the summary.
std::vector<std::string> warning_texts(const SampleEvaluation& e) {
    std::vector<std::string> warnings;
    if (!e.sample.full_scale_warning.empty()) warnings.push_back(e.sample.full_scale_warning);
    if (e.rescaled) {
        // Two exposures meet here: the sample's own, as it was taken, and that of the reading,
        // which after rescaling is the calibration's.
        warnings.push_back("sample '" + e.sample.name + "' was taken with ATIME " +
                           std::to_string(*e.sample.atime) + ", ASTEP " +
                           std::to_string(*e.sample.astep) + " and rescaled to ATIME " +
                           std::to_string(e.reading.exposure.atime) + ", ASTEP " +
                           std::to_string(e.reading.exposure.astep) + " (the calibration's)");
    }
    return warnings;
}

// The warnings the page lists in full; the rest are counted.
constexpr std::size_t kListedWarnings = 20;

// Turns the evaluations into table rows, one per kind of error. A kind for which no sample has a
// figure gets no row, so the table can be shorter than five rows, or empty below its header.
std::string summary_rows(const std::vector<SampleEvaluation>& evaluations) {
    std::string rows;
    // `sign` is true where the error has a direction, so that the worst one shows whether it read
    // high or low; the median and 95th percentile are of magnitudes in either case.
    const auto row = [&rows](const std::string& what, const ErrorSummary& s, int decimals,
                             bool sign) {
        if (s.count == 0) return;
        rows +=
            "<tr><td>" + esc(what) + "</td>" + cell(std::to_string(s.count)) +
            cell(format_fixed(s.median_abs, decimals)) + cell(format_fixed(s.p95_abs, decimals)) +
            cell(sign ? format_signed_fixed(s.worst, decimals) : format_fixed(s.worst, decimals)) +
            cell(s.worst_name, false) + "</tr>\n";
    };
    row("CCT error (%)", summarise(cct_errors(evaluations)), 2, true);
    row("illuminance error (%)", summarise(lux_errors(evaluations)), 2, true);
    row("shape error (%)", summarise(shape_errors(evaluations)), 2, false);
    row("\u0394u\u2032v\u2032", summarise(delta_uv_primes(evaluations)), 4, false);
    row("most negative (% of peak)", summarise(most_negative_values(evaluations)), 1, false);
    return rows;
}

// Its six columns must stay in step with the cells that summary_rows writes.
const char* const kSummaryHeader =
    "<tr><th></th><th>samples</th><th>median |error|</th><th>95th percentile</th>"
    "<th>worst</th><th>worst sample</th></tr>\n";

}  // namespace

// Writes the page from top to bottom into one stream. For a lot, the summary, its notes and the
// warnings cover the pooled units, while the sample table and the figures after it show
// input.evaluations, the one unit named by shown_unit.
std::string report_html(const ReportInput& input) {
    // Checked before any work, because the pointer is dereferenced further down for the mask
    // verdicts and the spectra.
    if (input.sensor == nullptr)
        throw ToolError("the report needs the calibration it measured with");
    // Worked out once, since both the chromaticity plot and the spectrum plots use it. Every
    // evaluation gets an entry, an empty one where the truth is not known, so that the indices
    // stay aligned.
    std::vector<std::optional<Spectrum>> truth;
    for (const SampleEvaluation& e : input.evaluations) {
        truth.push_back(true_spectrum(e.sample, input.samples_path));
    }

    TextStream page;
    // The page is declared as XML, so everything written below must be well formed: empty elements
    // closed, and text from the input passed through esc() or cell().
    page << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
         << "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
         << "<meta charset=\"UTF-8\"/>\n<title>" << esc(input.title) << "</title>\n"
         << "<style>\n"
         << kPageStyle << "</style>\n</head>\n<body>\n"
         << "<h1>" << esc(input.title) << "</h1>\n"
         << "<p>";
    if (input.lot != nullptr) {
        page << "The summary is the whole lot's; the samples, plots and spectra below are unit "
             << "<code>" << esc(input.shown_unit) << "</code>'s. ";
        if (!input.golden_calibration_path.empty()) {
            page << "Golden calibration (the untrimmed figures) <code>"
                 << esc(input.golden_calibration_path) << "</code>. ";
        }
    }
    page << "Calibration <code>" << esc(input.calibration_path) << "</code>, samples <code>"
         << esc(input.samples_path) << "</code>. Errors are measured minus true, in per cent "
         << "of the truth; the 95th percentile is of the magnitudes.</p>\n";

    // For a lot, the figures of every unit with its own calibration where it has one.
    const std::vector<SampleEvaluation> summarised =
        input.lot != nullptr ? pooled(*input.lot, input.lot->has_own) : input.evaluations;
    // The heading goes by the same has_own test that chose the pooled figures above; the two must
    // change together.
    page << "<section id=\"summary\">\n<h2>"
         << (input.lot == nullptr ? "Summary"
             : input.lot->has_own ? "Summary: the whole lot, trimmed"
                                  : "Summary: the whole lot, untrimmed")
         << "</h2>\n<table id=\"summary-table\">\n"
         << kSummaryHeader << summary_rows(summarised) << "</table>\n";
    // `typed` counts the samples whose mask type could be judged, right or wrong, and is the
    // denominator of the sentence below. With 7 right, 2 wrong and 2 of a type that no mask has,
    // the page says 7 of 9 and mentions the 2 separately.
    std::size_t invalid = 0, typed = 0, right = 0, maskless = 0, warned = 0;
    std::vector<std::string> wrong, maskless_types, warnings;
    for (const SampleEvaluation& e : summarised) {
        if (!e.measurement.valid) ++invalid;
        const MaskTypeVerdict verdict = mask_type_verdict(e, *input.sensor);
        if (verdict == MaskTypeVerdict::kRight || verdict == MaskTypeVerdict::kWrong) ++typed;
        if (verdict == MaskTypeVerdict::kRight) ++right;
        if (verdict == MaskTypeVerdict::kWrong) wrong.push_back(e.sample.name);
        if (verdict == MaskTypeVerdict::kNoMask) {
            ++maskless;
            // Lists each type once, in the order of first appearance; the few types make a linear
            // search good enough.
            if (std::find(maskless_types.begin(), maskless_types.end(), e.sample.true_type) ==
                maskless_types.end()) {
                maskless_types.push_back(e.sample.true_type);
            }
        }
        const std::vector<std::string> own = warning_texts(e);
        // Counts samples, while `warnings` collects texts: a sample that is both at full scale and
        // rescaled adds 1 here and 2 there, so the two totals can differ.
        if (!own.empty()) ++warned;
        warnings.insert(warnings.end(), own.begin(), own.end());
    }
    page << "<p id=\"summary-notes\">" << summarised.size() << " samples";
    if (!input.skipped.empty()) page << ", " << input.skipped.size() << " skipped (below)";
    if (warned > 0) page << "; " << warned << " with a warning (below)";
    if (invalid > 0) page << "; " << invalid << " without a valid CCT";
    // Left out when no sample could be judged, rather than printing 0 of 0.
    if (typed > 0) {
        page << "; best mask of the right type: " << right << " of " << typed;
        if (!wrong.empty()) {
            page << " (wrong: ";
            for (std::size_t i = 0; i < wrong.size() && i < kNamedWrongTypes; ++i) {
                page << (i ? ", " : "") << esc(wrong[i]);
            }
            if (wrong.size() > kNamedWrongTypes) {
                page << " and " << wrong.size() - kNamedWrongTypes << " more";
            }
            page << ")";
        }
    }
    page << ".";
    if (maskless > 0) {
        page << " " << maskless << " samples of a type that no mask has (";
        for (std::size_t t = 0; t < maskless_types.size(); ++t) {
            page << (t > 0 ? ", " : "") << esc(maskless_types[t]);
        }
        page << ") are not counted.";
    }
    page << "</p>\n</section>\n";
    if (!input.skipped.empty()) {
        page << "<section id=\"skipped\">\n<h2>Skipped samples</h2>\n<p>Left out of every "
             << "figure, as the text output reports them:</p>\n<ul>\n";
        for (const std::string& reason : input.skipped) page << "<li>" << esc(reason) << "</li>\n";
        page << "</ul>\n</section>\n";
    }
    if (!warnings.empty()) {
        page << "<section id=\"warnings\">\n<h2>Warnings</h2>\n<p>Samples whose figures are "
             << "suspect, flagged in their rows:</p>\n<ul>\n";
        // With 23 warnings the first 20 are listed and a last item says "and 3 more".
        for (std::size_t i = 0; i < warnings.size() && i < kListedWarnings; ++i) {
            page << "<li>" << esc(warnings[i]) << "</li>\n";
        }
        if (warnings.size() > kListedWarnings) {
            page << "<li>and " << warnings.size() - kListedWarnings << " more</li>\n";
        }
        page << "</ul>\n</section>\n";
    }

    if (input.lot != nullptr) {
        const LotEvaluation& lot = *input.lot;
        page << "<section id=\"lot\">\n<h2>Lot of " << lot.units.size() << " units</h2>\n"
             << "<table id=\"lot-table\">\n<tr><th>unit</th><th>calibration</th>"
             << "<th>|CCT error| median (%)</th><th>|CCT error| p95 (%)</th>"
             << "<th>|lux error| median (%)</th><th>|lux error| p95 (%)</th><th>samples</th>"
             << "<th>shape error median (%)</th><th>\u0394u\u2032v\u2032 median</th></tr>\n";
        // Used for single units and for the whole lot alike, so that their columns agree. The
        // sample count is of all evaluations passed, including those that lack one of the figures.
        const auto row = [&page](const std::string& unit, const char* which,
                                 const std::vector<SampleEvaluation>& evaluations) {
            const ErrorSummary cct = summarise(cct_errors(evaluations));
            const ErrorSummary lux = summarise(lux_errors(evaluations));
            const ErrorSummary shape = summarise(shape_errors(evaluations));
            const ErrorSummary duv_prime = summarise(delta_uv_primes(evaluations));
            page << "<tr>" << cell(unit, false) << cell(which, false)
                 << cell(figure_text(cct, &ErrorSummary::median_abs, 2))
                 << cell(figure_text(cct, &ErrorSummary::p95_abs, 2))
                 << cell(figure_text(lux, &ErrorSummary::median_abs, 2))
                 << cell(figure_text(lux, &ErrorSummary::p95_abs, 2))
                 << cell(std::to_string(evaluations.size()))
                 << cell(figure_text(shape, &ErrorSummary::median_abs, 2))
                 << cell(figure_text(duv_prime, &ErrorSummary::median_abs, 4)) << "</tr>\n";
        };
        // A unit with both calibrations gets two adjacent rows, untrimmed first, so that the gain
        // from trimming can be read straight down the column.
        for (const UnitEvaluation& unit : lot.units) {
            if (lot.has_golden) row(unit.name, "untrimmed", unit.golden);
            if (lot.has_own) row(unit.name, "trimmed", unit.own);
        }
        // Every unit's evaluations in one list, once for the table and the distributions.
        const auto untrimmed = pooled(lot, false);
        const auto trimmed = pooled(lot, true);
        if (lot.has_golden) row("whole lot", "untrimmed", untrimmed);
        if (lot.has_own) row("whole lot", "trimmed", trimmed);
        page << "</table>\n";
        page << "<figure id=\"lot-cct\">"
             << distribution_plot(cct_errors(untrimmed), cct_errors(trimmed), "CCT", "lot-cct")
             << "</figure>\n<figure id=\"lot-lux\">"
             << distribution_plot(lux_errors(untrimmed), lux_errors(trimmed), "illuminance",
                                  "lot-lux")
             << "</figure>\n</section>\n";
    }

    // The header stands in a thead, which browsers repeat on each printed sheet of a long table.
    // Its 14 columns must match the cells written in the loop below.
    page << "<section id=\"samples\">\n<h2>"
         << (input.lot != nullptr ? "Samples of unit " + esc(input.shown_unit) : "Samples")
         << "</h2>\n<table id=\"sample-table\">\n"
         << "<thead><tr><th>sample</th><th>gain</th><th>true CCT (K)</th><th>CCT (K)</th>"
         << "<th>CCT error (%)</th><th>true lux</th><th>lux</th><th>lux error (%)</th>"
         << "<th>shape error (%)</th><th>\u0394u\u2032v\u2032</th>"
         << "<th>most negative (% of peak)</th><th>best mask</th><th>type</th>"
         << "<th>warning</th></tr></thead>\n"
         << "<tbody>\n";
    for (const SampleEvaluation& e : input.evaluations) {
        const SampleMeasurement& m = e.measurement;
        const std::vector<std::string> flags = row_flags(e);
        std::string flagged;
        for (const std::string& flag : flags) flagged += (flagged.empty() ? "" : "; ") + flag;
        // The cells tell apart what is missing: "-" where there is no true value or no spectral
        // error, an empty cell where a CCT or lux error could not be formed, and "invalid" in
        // place of a CCT that the measurement does not vouch for.
        page << (flags.empty() ? "<tr>" : "<tr class=\"warned\">") << cell(e.sample.name, false)
             << cell(std::to_string(e.reading.exposure.gain_code))
             << cell(e.sample.true_cct_k ? format_fixed(*e.sample.true_cct_k, 0) : "-")
             << cell(m.valid ? format_fixed(m.cct_k, 0) : "invalid")
             << cell(e.cct_error_percent ? format_signed_fixed(*e.cct_error_percent, 2) : "")
             << cell(e.sample.true_lux ? lux_text(*e.sample.true_lux) : "-")
             << cell(lux_text(m.output.lux))
             << cell(e.lux_error_percent ? format_signed_fixed(*e.lux_error_percent, 2) : "")
             << cell(e.spectral ? format_fixed(e.spectral->shape_error_percent, 2) : "-")
             << cell(e.spectral ? format_fixed(e.spectral->delta_uv_prime, 4) : "-")
             << cell(e.spectral ? format_fixed(e.spectral->negative.most_negative_percent, 1) : "-")
             << cell(m.mask_name + " (" + m.mask_type + ")", false)
             << cell(mask_type_verdict_text(mask_type_verdict(e, *input.sensor)), false)
             << cell(flagged, false) << "</tr>\n";
    }
    page << "</tbody>\n</table>\n</section>\n";

    page << "<section id=\"chromaticity\">\n<h2>Chromaticity</h2>\n<figure id=\"uv-plot\">"
         << uv_plot(input, truth)
         << "<figcaption>With the isotemperature lines of the library's Robertson table "
         << "(XYZtoCCT_2), drawn out to Duv = \u00b10.05, as <code>speclight plot uv</code> "
         << "draws them: a measured point beyond the dashed limits has no valid CCT."
         << "</figcaption></figure>\n</section>\n";
    page << "<section id=\"cct-error\">\n<h2>CCT error</h2>\n<figure id=\"cct-plot\">"
         << cct_error_plot(input) << "</figure>\n</section>\n";
    // Both plots come from spectral_plot and differ in the member that the lambda picks, the
    // labels and the id, which has to be unique on the page.
    page << "<section id=\"spectral-error\">\n<h2>The spectrum's own error</h2>\n"
         << "<p>Shape error: reconstruction and true spectrum each scaled to a mean of 1 over "
         << "380\u2013780 nm, RMS of their difference in per cent of the scaled true "
         << "spectrum's peak. \u0394u\u2032v\u2032: CIE 1976 distance between the true "
         << "spectrum's chromaticity and the measured (x, y).</p>\n<figure id=\"shape-plot\">"
         << spectral_plot(input, "Shape error of the reconstruction against the true CCT",
                          "shape error (%)", "shape",
                          [](const SpectralError& s) { return s.shape_error_percent; })
         << "</figure>\n<figure id=\"duv-prime-plot\">"
         << spectral_plot(input, "\u0394u\u2032v\u2032 against the true CCT",
                          "\u0394u\u2032v\u2032", "duv-prime",
                          [](const SpectralError& s) { return s.delta_uv_prime; })
         << "</figure>\n</section>\n";
    page << "<section id=\"spectra\">\n<h2>Spectra</h2>\n";
    // The index does three jobs: it pairs the sample with its truth, numbers the figure, and goes
    // into the ids inside the SVG. The hyphen that new_plot adds after it keeps the ids of figure
    // 1 distinct from those of figure 10.
    for (std::size_t j = 0; j < input.evaluations.size(); ++j) {
        page << "<figure id=\"spectrum-plot-" << j << "\">"
             << spectrum_plot(input.evaluations[j], *input.sensor, truth[j], j) << "</figure>\n";
    }
    page << "</section>\n</body>\n</html>\n";
    return page.str();
}

}  // namespace speclight::host
