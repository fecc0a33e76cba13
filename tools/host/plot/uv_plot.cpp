#include "plot/uv_plot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/text_util.h"
#include "plot/plot_frame.h"
#include "plot/svg_document.h"
#include "speclight.h"

namespace speclight::host {
namespace {

constexpr double kPlotWidth = 680;
constexpr double kLeft = 84;
constexpr double kRight = 36;
constexpr double kTop = 76;
constexpr double kBottom = 62;
// The limit beyond which the library calls a CCT not valid.
constexpr double kDuvLimit = 0.05;
constexpr int kTableRows = 31;

struct Uv {
    double u = 0.0;
    double v = 0.0;
};

Uv uv_of(double X, double Y, double Z) {
    const double denominator = X + 15.0 * Y + 3.0 * Z;
    return {4.0 * X / denominator, 6.0 * Y / denominator};
}

// The chromaticity of a black body at `temp_k` (infinity: the limit, power ~ 1/λ⁴), from
// the library's colour-matching table.
Uv planck_uv(double temp_k) {
    constexpr double c2 = 1.4387769e-2;  // second radiation constant, m K
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
        const double m = (380.0 + k) * 1e-9;
        const double power = std::isinf(temp_k)
                                 ? 1.0 / std::pow(m * 1e6, 4)
                                 : 1.0 / (std::pow(m * 1e6, 5) * std::expm1(c2 / (m * temp_k)));
        X += SpectrumToXYZ_380_780[k][0] * power;
        Y += SpectrumToXYZ_380_780[k][1] * power;
        Z += SpectrumToXYZ_380_780[k][2] * power;
    }
    return uv_of(X, Y, Z);
}

// The two ends of isotemperature line `row` at the Duv limit: the line through the
// table's locus point with the table's slope dv/du.
std::pair<Uv, Uv> isotemperature_ends(int row) {
    const double u = XYZtoCCT_2[row][1];
    const double v = XYZtoCCT_2[row][2];
    const double t = XYZtoCCT_2[row][3];
    const double length = std::sqrt(1.0 + t * t);
    const double du = kDuvLimit / length;
    const double dv = kDuvLimit * t / length;
    return {{u - du, v - dv}, {u + du, v + dv}};
}

std::string kelvin_label(int row) {
    const double mired = XYZtoCCT_2[row][0] * 1e6;
    if (mired < 1.0) return "\u221e";
    return format_fixed(std::round(1e6 / mired), 0) + " K";
}

std::string validity_text(const SampleMeasurement& m) {
    if (m.valid) return "CCT " + format_fixed(m.cct_k, 0) + " K, Duv " + format_fixed(m.duv, 4);
    if (m.duv > kDuvLimit) {
        return "CCT not valid: Duv " + format_fixed(m.duv, 4) + " is beyond 0.05";
    }
    return "CCT not valid: outside the table's isotemperature lines";
}

}  // namespace

std::string uv_svg(const UvPlot& plot) {
    // The band of the table's lines, widened to show the sample wherever it lies.
    double u_low = 0.12;
    double u_high = 0.40;
    double v_low = 0.20;
    double v_high = 0.40;
    if (std::isfinite(plot.u) && std::isfinite(plot.v)) {
        u_low = std::max(-0.2, std::min(u_low, plot.u - 0.02));
        u_high = std::min(0.8, std::max(u_high, plot.u + 0.02));
        v_low = std::max(-0.2, std::min(v_low, plot.v - 0.02));
        v_high = std::min(0.8, std::max(v_high, plot.v + 0.02));
    }
    // One scale for both axes: distances in the diagram are Duv.
    const double px_per_unit = kPlotWidth / (u_high - u_low);
    const double plot_height = px_per_unit * (v_high - v_low);
    const double width = kLeft + kPlotWidth + kRight;
    const double height = kTop + plot_height + kBottom;
    PlotFrame frame;
    frame.x = {u_low, u_high, kLeft, kLeft + kPlotWidth};
    frame.y = {v_low, v_high, kTop + plot_height, kTop};

    const std::string title = plot.sample + ": u " + format_fixed(plot.u, 4) + ", v " +
                              format_fixed(plot.v, 4) + " \u2014 " +
                              validity_text(plot.measurement);
    SvgDocument svg(width, height, "speclight CIE 1960 uv: " + title);
    svg.add_style(base_plot_style());
    svg.add_style(
        "    .spectral-locus { fill: none; stroke: #bbb; stroke-width: 1.5; }\n"
        "    .locus { fill: none; stroke: #111; stroke-width: 2; }\n"
        "    .isotemperature { stroke: #3182bd; stroke-width: 1; }\n"
        "    .limit { fill: none; stroke: #de2d26; stroke-width: 1.2; stroke-dasharray: 6 4; }\n"
        "    .temperature { font-size: 10px; fill: #3182bd; }\n"
        "    .sample { fill: #e6550d; stroke: #111; stroke-width: 1; }\n"
        "    .sample-label { font-size: 12px; font-weight: bold; }\n");
    svg.add_clip_rect("plot-area", frame.left(), frame.top(), frame.right() - frame.left(),
                      frame.bottom() - frame.top());
    svg.rect(0, 0, width, height, "background");
    svg.text(kLeft, 28, title, "title", "start", 0.0, "title");
    svg.text(kLeft, 48,
             "CIE 1960 UCS; isotemperature lines of the library's Robertson table (XYZtoCCT_2), "
             "drawn out to Duv = 0.05",
             "subtitle");
    draw_axes(svg, frame, "u", "v", 10, 8);

    svg.begin_group("diagram", "", "plot-area");
    std::vector<Point> spectral;
    for (int k = 0; k <= 320; ++k) {  // 380..700 nm; beyond, the locus barely moves
        const Uv p = uv_of(SpectrumToXYZ_380_780[k][0], SpectrumToXYZ_380_780[k][1],
                           SpectrumToXYZ_380_780[k][2]);
        spectral.push_back(frame.at(p.u, p.v));
    }
    svg.polyline(spectral, "spectral-locus", "spectral-locus");

    svg.begin_group("isotemperature-lines");
    for (int row = 0; row < kTableRows; ++row) {
        const auto [a, b] = isotemperature_ends(row);
        svg.line(frame.x(a.u), frame.y(a.v), frame.x(b.u), frame.y(b.v), "isotemperature");
    }
    svg.end_group();

    std::vector<Point> above;
    std::vector<Point> below;
    for (int row = 0; row < kTableRows; ++row) {
        const auto [a, b] = isotemperature_ends(row);
        above.push_back(frame.at(a.u, a.v));
        below.push_back(frame.at(b.u, b.v));
    }
    svg.begin_group("duv-limits");
    svg.polyline(above, "limit");
    svg.polyline(below, "limit");
    svg.end_group();

    // From 1000 K to the limit of infinite temperature, evenly in mired.
    std::vector<Point> locus;
    for (double mired = 1000.0; mired >= 1.0; mired -= 2.5) {
        const Uv p = planck_uv(1e6 / mired);
        locus.push_back(frame.at(p.u, p.v));
    }
    const Uv infinite = planck_uv(INFINITY);
    locus.push_back(frame.at(infinite.u, infinite.v));
    svg.polyline(locus, "locus", "planckian-locus");

    svg.begin_group("temperatures");
    for (const int row : {0, 5, 10, 12, 14, 16, 18, 20, 24, 30}) {
        const Uv end = isotemperature_ends(row).second;
        svg.text(frame.x(end.u) + 3, frame.y(end.v) + 10, kelvin_label(row), "temperature");
    }
    svg.end_group();

    const double sx = frame.x(plot.u);
    const double sy = frame.y(plot.v);
    svg.circle(sx, sy, 5, "sample", "sample");
    svg.text(sx + 9, sy - 8, plot.sample, "sample-label");
    svg.end_group();

    // Bottom right: below the locus at low temperatures the diagram is empty.
    draw_legend(svg, frame.right() - 270, frame.bottom() - 72,
                {{"Planckian locus", "locus", false},
                 {"isotemperature lines (XYZtoCCT_2)", "isotemperature", false},
                 {"Duv = 0.05: the limit of a valid CCT", "limit", false},
                 {"spectral locus", "spectral-locus", false}});
    return svg.str();
}

}  // namespace speclight::host
