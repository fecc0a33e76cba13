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

// The CSS of the plots: axes, grid, texts.
std::string base_plot_style();

// Grid lines, the frame, tick labels and axis labels.
void draw_axes(SvgDocument& svg, const PlotFrame& frame, const std::string& x_label,
               const std::string& y_label, int x_ticks, int y_ticks);

// A legend: one line per entry, its sample drawn with the entry's CSS class (a line, or a
// filled box when `box` is set).
struct LegendEntry {
    std::string label;
    std::string css_class;
    bool box = false;
};
void draw_legend(SvgDocument& svg, double x, double y, const std::vector<LegendEntry>& entries);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_PLOT_FRAME_H
