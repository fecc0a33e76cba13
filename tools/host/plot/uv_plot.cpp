#include "plot/uv_plot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/text_util.h"
#include "model/light_sources.h"
#include "model/reference_colorimetry.h"
#include "plot/plot_frame.h"
#include "plot/svg_document.h"
#include "plot/uv_diagram.h"
#include "speclight.h"

namespace speclight::host {
namespace {

constexpr double kPlotWidth = 680;
constexpr double kMaxPlotHeight = 560;
constexpr double kRight = 36;
// A black body this hot is within 1e-8 of the limit of infinite temperature (power
// ~ 1/λ⁴), which Planck's law cannot take as it stands.
constexpr double kInfiniteK = 1e12;
constexpr double kMarkerRadius = 5;

// The isotemperature lines and limits between the Planckian and the spectral locus.
std::vector<LegendEntry> legend_entries() {
    std::vector<LegendEntry> entries = {{"Planckian locus", "locus", false}};
    for (LegendEntry& entry : isotemperature_legend()) entries.push_back(std::move(entry));
    entries.push_back({"spectral locus", "spectral-locus", false});
    return entries;
}

std::string kelvin_label(int row) {
    const double mired = XYZtoCCT_2[row][0] * 1e6;
    if (mired < 1.0) return "\u221e";
    return format_fixed(std::round(1e6 / mired), 0) + " K";
}

std::vector<std::string> validity_pieces(const SampleMeasurement& m) {
    if (m.valid)
        return {"CCT " + format_fixed(m.cct_k, 0) + " K, ", "Duv " + format_fixed(m.duv, 4)};
    if (m.duv > kDuvLimit) {
        return {"CCT not valid: ", "Duv " + format_fixed(m.duv, 4) + " is beyond 0.05"};
    }
    return {"CCT not valid: ", "outside the table's isotemperature lines"};
}

// The axes: the band of the table's lines, widened to hold the sample as long as it lies
// near the spectral locus (where every real light lies); a sample farther out is pinned
// to the frame instead, so that the diagram does not shrink to a dot. A tall range widens
// u rather than making the picture taller than a screen.
UvAxes axes_for(double u, double v) {
    constexpr double kMargin = 0.02;
    UvAxes axes;
    if (within_widest_uv(u, v)) {
        axes.u_low = std::max(kWidestUv.u_low - kMargin, std::min(axes.u_low, u - kMargin));
        axes.u_high = std::min(kWidestUv.u_high + kMargin, std::max(axes.u_high, u + kMargin));
        axes.v_low = std::max(kWidestUv.v_low - kMargin, std::min(axes.v_low, v - kMargin));
        axes.v_high = std::min(kWidestUv.v_high + kMargin, std::max(axes.v_high, v + kMargin));
    }
    return with_equal_scale(axes, kPlotWidth, kMaxPlotHeight);
}

// Where the sample's label goes: beside the marker on the side away from the locus, or
// the nearest other side that crosses fewer lines, moved inside the frame.
Box label_box(Point sample, double label_width, const std::vector<Point>& locus,
              const std::vector<std::vector<Point>>& lines, const Box& legend, const Box& area) {
    constexpr double kHeight = 14;
    constexpr double kGap = kMarkerRadius + 4;
    Point nearest = locus.front();
    double nearest_distance = INFINITY;
    for (const Point& p : locus) {
        const double distance = std::hypot(p.x - sample.x, p.y - sample.y);
        if (distance < nearest_distance) {
            nearest_distance = distance;
            nearest = p;
        }
    }
    // On the locus itself: above it (the locus runs left to right at these pixels).
    double away =
        nearest_distance > 2 ? std::atan2(sample.y - nearest.y, sample.x - nearest.x) : -M_PI / 2;
    // The eight places beside the marker (right, upper right, above, ...), the ones
    // nearest in direction to `away` first.
    struct Place {
        int ax, ay;
        double turn;
    };
    std::vector<Place> places;
    for (int ay = -1; ay <= 1; ++ay) {
        for (int ax = -1; ax <= 1; ++ax) {
            if (ax == 0 && ay == 0) continue;
            const double turn = std::remainder(std::atan2(ay, ax) - away, 2 * M_PI);
            places.push_back({ax, ay, std::fabs(turn)});
        }
    }
    std::stable_sort(places.begin(), places.end(),
                     [](const Place& a, const Place& b) { return a.turn < b.turn; });
    Box best;
    double best_score = INFINITY;
    for (std::size_t rank = 0; rank < places.size(); ++rank) {
        const Place& place = places[rank];
        const double gap = place.ax != 0 && place.ay != 0 ? kGap * 0.7 : kGap;
        Box box{place.ax > 0   ? sample.x + gap
                : place.ax < 0 ? sample.x - gap - label_width
                               : sample.x - label_width / 2,
                place.ay > 0   ? sample.y + gap
                : place.ay < 0 ? sample.y - gap - kHeight
                               : sample.y - kHeight / 2,
                label_width, kHeight};
        const Box inside = nudged_inside(box, area);
        // A label pushed far from its marker reads as another point's.
        const double moved = std::hypot(inside.x - box.x, inside.y - box.y);
        box = inside;
        double score =
            1000.0 * touching_segments(box, locus) + 0.01 * static_cast<double>(rank) + 0.2 * moved;
        for (const std::vector<Point>& line : lines) score += 5.0 * touching_segments(box, line);
        const bool on_legend = box.x < legend.right() && legend.x < box.right() &&
                               box.y < legend.bottom() && legend.y < box.bottom();
        const bool on_marker =
            sample.x + kMarkerRadius > box.x && sample.x - kMarkerRadius < box.right() &&
            sample.y + kMarkerRadius > box.y && sample.y - kMarkerRadius < box.bottom();
        if (on_legend) score += 1000.0;
        if (on_marker) score += 500.0;
        if (score < best_score) {
            best_score = score;
            best = box;
        }
    }
    return best;
}

}  // namespace

std::string uv_svg(const UvPlot& plot) {
    const SampleMeasurement& m = plot.measurement;
    require_finite(plot.sample, {{"lux", m.lux},
                                 {"CCT", m.cct_k},
                                 {"Duv", m.duv},
                                 {"x", m.x},
                                 {"y", m.y},
                                 {"u", plot.u},
                                 {"v", plot.v}});
    const UvAxes axes = axes_for(plot.u, plot.v);
    const double px_per_unit = kPlotWidth / (axes.u_high - axes.u_low);
    const double plot_height = px_per_unit * (axes.v_high - axes.v_low);
    const double width = kPlotLeft + kPlotWidth + kRight;
    const double line_width = width - kPlotLeft - 12;

    std::vector<std::string> pieces = {fit_text(plot.sample, line_width / 2, kTitlePx, true) + ": ",
                                       "u " + format_fixed(plot.u, 4) + ", ",
                                       "v " + format_fixed(plot.v, 4) + " \u2014 "};
    for (const std::string& piece : validity_pieces(m)) pieces.push_back(piece);
    PlotHeading heading;
    heading.title_lines = wrap_pieces(pieces, line_width, kTitlePx, true);
    heading.subtitle_lines = wrap_pieces(
        {"CIE 1960 UCS; ", "isotemperature lines of the library's Robertson table (XYZtoCCT_2), ",
         "drawn out to Duv = 0.05"},
        line_width, kTextPx);
    const double top = heading.bottom();

    PlotFrame frame;
    frame.x = {axes.u_low, axes.u_high, kPlotLeft, kPlotLeft + kPlotWidth};
    frame.y = {axes.v_low, axes.v_high, top + plot_height, top};
    const Box area{frame.left(), frame.top(), frame.right() - frame.left(),
                   frame.bottom() - frame.top()};

    // A sample outside the axes is pinned to the frame, pointing to where it lies.
    const Point true_at = frame.at(plot.u, plot.v);
    const EdgeMarker edge = edge_marker(area, true_at, kMarkerRadius);
    const Point marker = edge.at;
    const bool pinned = edge.pinned;
    std::vector<std::string> note_lines;
    if (pinned) {
        note_lines =
            wrap_pieces({off_diagram_note("the sample", plot.u, plot.v) + kOffDiagramMeaning},
                        line_width, kTextPx);
    }
    const double notes_top = frame.bottom() + kNotesBelowFrame;
    const double height = height_with_notes(notes_top, note_lines);

    SvgDocument svg = plot_document(
        width, height, "speclight CIE 1960 uv: " + joined(pieces),
        "    .spectral-locus { fill: none; stroke: #bbb; stroke-width: 1.5; }\n"
        "    .locus { fill: none; stroke: #111; stroke-width: 2; }\n" +
            std::string(kIsotemperatureStyle) +
            "    .temperature { font-size: 10px; fill: #3182bd; }\n"
            "    .sample { fill: #e6550d; stroke: #111; stroke-width: 1; }\n"
            "    .sample-label { font-size: 12px; font-weight: bold; paint-order: stroke; "
            "stroke: #fff; stroke-width: 3px; }\n",
        kPlotLeft, heading);
    clip_to_frame(svg, frame, "plot-area");
    draw_axes(svg, frame, "u", "v", 10, 8);

    svg.begin_group("diagram", "", "plot-area");
    std::vector<Point> spectral;
    for (int k = 0; k <= 320; ++k) {  // 380..700 nm; beyond, the locus barely moves
        const Uv p = uv_1960({SpectrumToXYZ_380_780[k][0], SpectrumToXYZ_380_780[k][1],
                              SpectrumToXYZ_380_780[k][2]});
        spectral.push_back(frame.at(p.u, p.v));
    }
    svg.polyline(spectral, "spectral-locus", "spectral-locus");

    std::vector<std::vector<Point>> lines = {spectral};
    for (std::vector<Point>& drawn : draw_isotemperature_lines(svg, frame)) {
        lines.push_back(std::move(drawn));
    }

    // From 1000 K to the limit of infinite temperature, evenly in mired.
    std::vector<Point> locus;
    for (double mired = 1000.0; mired >= 1.0; mired -= 2.5) {
        const Uv p = planck_uv(1e6 / mired);
        locus.push_back(frame.at(p.u, p.v));
    }
    const Uv infinite = planck_uv(kInfiniteK);
    locus.push_back(frame.at(infinite.u, infinite.v));
    svg.polyline(locus, "locus", "planckian-locus");

    svg.begin_group("temperatures");
    for (const int row : {0, 5, 10, 12, 14, 16, 18, 20, 24, 30}) {
        const Uv end = isotemperature_ends(row).second;
        svg.text(frame.x(end.u) + 3, frame.y(end.v) + 10, kelvin_label(row), "temperature");
    }
    svg.end_group();
    svg.end_group();

    const std::vector<Point> marker_outline = {
        {marker.x - kMarkerRadius, marker.y - kMarkerRadius},
        {marker.x + kMarkerRadius, marker.y - kMarkerRadius},
        {marker.x + kMarkerRadius, marker.y + kMarkerRadius},
        {marker.x - kMarkerRadius, marker.y + kMarkerRadius},
        {marker.x - kMarkerRadius, marker.y - kMarkerRadius}};
    std::vector<std::vector<Point>> curves = lines;
    curves.push_back(locus);
    // The sample is what the plot is for: a corner over it loses to any corner over lines
    // alone (dozens of isotemperature segments touch a corner).
    constexpr int kMarkerWeight = 1000;
    curves.insert(curves.end(), kMarkerWeight, marker_outline);
    const Box legend = draw_legend(svg, frame, legend_entries(), curves);

    if (pinned) {
        svg.polygon(edge_triangle(marker, true_at, kMarkerRadius), "sample", "sample");
    } else {
        svg.circle(marker.x, marker.y, kMarkerRadius, "sample", "sample");
    }
    const std::string label = fit_text(plot.sample, 220, kTextPx, true);
    const Box box = label_box(marker, text_width(label, kTextPx, true), locus, lines, legend, area);
    svg.text(box.x, box.y + 10.5, label, "sample-label", "start", 0.0, "sample-label");

    draw_notes(svg, kPlotLeft, notes_top, note_lines);
    return svg.str();
}

}  // namespace speclight::host
