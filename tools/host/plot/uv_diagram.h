// The CIE 1960 (u, v) diagram's frame as `plot uv` and the report page draw it: the box
// where real lights lie, one scale for u and v, and a point beyond the frame pinned to its
// edge with a triangle pointing the way and a note giving where it lies.
#ifndef SPECLIGHT_HOST_PLOT_UV_DIAGRAM_H
#define SPECLIGHT_HOST_PLOT_UV_DIAGRAM_H

#include <string>
#include <utility>
#include <vector>

#include "model/reference_colorimetry.h"
#include "plot/plot_frame.h"
#include "plot/svg_document.h"

namespace speclight::host {

struct UvAxes {
    double u_low = 0.12;
    double u_high = 0.40;
    double v_low = 0.20;
    double v_high = 0.40;
};

// The box around the spectral locus, where every real light lies. A measurement far
// outside (a sample that lit one channel only) would stretch the diagram until every real
// sample sits in one blob; it is pinned to the frame instead.
constexpr UvAxes kWidestUv{-0.02, 0.68, -0.02, 0.44};
bool within_widest_uv(double u, double v);

// One scale for both axes (distances in the diagram are Duv) in a plot area `width_px`
// wide: a range of v that would make the area taller than `max_height_px` widens u about
// its middle instead; otherwise the area is as tall as v's range makes it.
UvAxes with_equal_scale(UvAxes axes, double width_px, double max_height_px);
// The same for an area of fixed size `width_px` × `height_px`: the narrower range widened
// about its middle.
UvAxes filling_with_equal_scale(UvAxes axes, double width_px, double height_px);

// Where a point at `true_at` (pixels) is drawn in `area`: there, or, outside the area's
// inner box (two marker radii in), pinned to that box's edge.
struct EdgeMarker {
    Point at;
    bool pinned = false;
};
EdgeMarker edge_marker(const Box& area, Point true_at, double marker_radius);
// The triangle drawn for a pinned marker at `marker`, pointing towards `true_at`.
std::vector<Point> edge_triangle(Point marker, Point true_at, double marker_radius);

// The Duv beyond which the library calls a CCT not valid.
constexpr double kDuvLimit = 0.05;
// The rows of XYZtoCCT_2, the library's Robertson table, by whose isotemperature lines it
// finds the CCT.
constexpr int kIsotemperatureRows = 31;
// The two ends of isotemperature line `row` at the Duv limit: the line through the
// table's locus point with the table's slope dv/du.
std::pair<Uv, Uv> isotemperature_ends(int row);

// The table's isotemperature lines (group "isotemperature-lines", class "isotemperature")
// and the Duv limits through their ends (group "duv-limits", class "limit") drawn in
// `frame`; what they drew, in pixels, for placing labels and the legend: every line, then
// the limit on the lines' first ends and on their second.
std::vector<std::vector<Point>> draw_isotemperature_lines(SvgDocument& svg, const PlotFrame& frame);
// Their style, and their entries in a legend.
inline constexpr const char* kIsotemperatureStyle =
    "    .isotemperature { stroke: #3182bd; stroke-width: 1; }\n"
    "    .limit { fill: none; stroke: #de2d26; stroke-width: 1.2; stroke-dasharray: 6 4; }\n";
std::vector<LegendEntry> isotemperature_legend();

// "Note: SUBJECT lies outside the diagram, at u 0.7123, v 0.0312; the triangle at the
// frame's edge points to it.", and what that says of the calibration (with a leading
// space, to follow the note).
std::string off_diagram_note(const std::string& subject, double u, double v);
inline constexpr const char* kOffDiagramMeaning =
    " No real light has a chromaticity this far outside the spectral locus: the calibration "
    "does not describe these counts well.";

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_PLOT_UV_DIAGRAM_H
