/*
 * Geometry and drawing shared by diagrams in CIE 1960 (u, v). The axis functions widen ranges
 * until a unit of u and a unit of v take equally many pixels, and the marker functions work in
 * pixels after that mapping. The isotemperature lines come from the library's table, cut at the
 * Duv limit, and are both drawn and returned so that a caller can keep labels off them.
 */
#include "plot/uv_diagram.h"

#include <algorithm>
#include <cmath>

#include "common/text_util.h"
#include "speclight.h"

namespace speclight::host {

bool within_widest_uv(double u, double v) {
    return u >= kWidestUv.u_low && u <= kWidestUv.u_high && v >= kWidestUv.v_low &&
           v <= kWidestUv.v_high;
}

UvAxes with_equal_scale(UvAxes axes, double width_px, double max_height_px) {
    // The range of u that gives the maximum height at equal scale. For v from -0.02 to 0.44 in 680
    // by 560 pixels it is 0.46 * 680 / 560, about 0.559; a u range of 0.28 is then widened to that
    // about its middle.
    const double needed_u = (axes.v_high - axes.v_low) * width_px / max_height_px;
    if (axes.u_high - axes.u_low < needed_u) {
        const double middle = (axes.u_low + axes.u_high) / 2;
        axes.u_low = middle - needed_u / 2;
        axes.u_high = middle + needed_u / 2;
    }
    return axes;
}

UvAxes filling_with_equal_scale(UvAxes axes, double width_px, double height_px) {
    axes = with_equal_scale(axes, width_px, height_px);
    // If the step above widened u, this comes out as the present range of v and nothing more
    // changes; v grows only where u was already wide enough.
    const double needed_v = (axes.u_high - axes.u_low) * height_px / width_px;
    if (axes.v_high - axes.v_low < needed_v) {
        const double middle = (axes.v_low + axes.v_high) / 2;
        axes.v_low = middle - needed_v / 2;
        axes.v_high = middle + needed_v / 2;
    }
    return axes;
}

EdgeMarker edge_marker(const Box& area, Point true_at, double marker_radius) {
    const Box inner{area.x + 2 * marker_radius, area.y + 2 * marker_radius,
                    area.width - 4 * marker_radius, area.height - 4 * marker_radius};
    EdgeMarker marker;
    marker.at = {std::max(inner.x, std::min(true_at.x, inner.right())),
                 std::max(inner.y, std::min(true_at.y, inner.bottom()))};
    // Exact comparison is right here, since clamping returns a coordinate inside the box
    // unchanged.
    marker.pinned = marker.at.x != true_at.x || marker.at.y != true_at.y;
    return marker;
}

std::vector<Point> edge_triangle(Point marker, Point true_at, double marker_radius) {
    const double angle = std::atan2(true_at.y - marker.y, true_at.x - marker.x);
    // The corners reach 1.8 radii from the centre, less than the two radii edge_marker keeps free,
    // so the triangle of a pinned marker stays inside the area.
    const double r = marker_radius * 1.8;
    std::vector<Point> triangle;
    // The first corner, at angle 0, is the one that points at the true position.
    for (const double corner : {0.0, 2.0 * M_PI / 3.0, -2.0 * M_PI / 3.0}) {
        triangle.push_back(
            {marker.x + r * std::cos(angle + corner), marker.y + r * std::sin(angle + corner)});
    }
    return triangle;
}

std::pair<Uv, Uv> isotemperature_ends(int row) {
    const double u = XYZtoCCT_2[row][1];
    const double v = XYZtoCCT_2[row][2];
    const double t = XYZtoCCT_2[row][3];
    // Dividing by the length of the direction (1, t) makes each half of the line exactly kDuvLimit
    // long: a slope of -0.75 gives length 1.25, du 0.04 and dv -0.03. Since du is positive, the
    // first end has the lower u on every row, which lets the limits join like ends.
    const double length = std::sqrt(1.0 + t * t);
    const double du = kDuvLimit / length;
    const double dv = kDuvLimit * t / length;
    return {{u - du, v - dv}, {u + du, v + dv}};
}

std::vector<std::vector<Point>> draw_isotemperature_lines(SvgDocument& svg,
                                                          const PlotFrame& frame) {
    std::vector<std::vector<Point>> drawn;
    std::vector<Point> above;
    std::vector<Point> below;
    svg.begin_group("isotemperature-lines");
    for (int row = 0; row < kIsotemperatureRows; ++row) {
        const auto [a, b] = isotemperature_ends(row);
        svg.line(frame.x(a.u), frame.y(a.v), frame.x(b.u), frame.y(b.v), "isotemperature");
        drawn.push_back({frame.at(a.u, a.v), frame.at(b.u, b.v)});
        above.push_back(frame.at(a.u, a.v));
        below.push_back(frame.at(b.u, b.v));
    }
    svg.end_group();
    svg.begin_group("duv-limits");
    svg.polyline(above, "limit");
    svg.polyline(below, "limit");
    svg.end_group();
    // Moved only after both polylines are drawn. The result holds one two-point line for each row,
    // then the two limits.
    drawn.push_back(std::move(above));
    drawn.push_back(std::move(below));
    return drawn;
}

std::vector<LegendEntry> isotemperature_legend() {
    // The second field repeats the class names used in drawing, so the legend takes the same style
    // as the lines.
    return {{"isotemperature lines (XYZtoCCT_2)", "isotemperature", false},
            {"Duv = 0.05: the limit of a valid CCT", "limit", false}};
}

std::string off_diagram_note(const std::string& subject, double u, double v) {
    return "Note: " + subject + " lies outside the diagram, at u " + format_fixed(u, 4) + ", v " +
           format_fixed(v, 4) + "; the triangle at the frame's edge points to it.";
}

}  // namespace speclight::host
