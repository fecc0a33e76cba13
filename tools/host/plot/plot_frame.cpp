#include "plot/plot_frame.h"

#include <algorithm>
#include <cmath>

#include "common/text_util.h"

namespace speclight::host {

std::vector<double> nice_ticks(double low, double high, int target) {
    std::vector<double> ticks;
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high) || target < 1) return ticks;
    const double rough = (high - low) / target;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * power;
        if (step >= rough) break;
    }
    // Ticks as whole multiples of the step, so that 0.1 + 0.2 never shows as 0.30000004.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; k += 1.0) {
        const double tick = k * step;
        ticks.push_back(std::fabs(tick) < step * 1e-9 ? 0.0 : tick);  // never "-0.00"
    }
    return ticks;
}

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
           "    .axis-label { font-size: 13px; }\n"
           "    .frame { fill: none; stroke: #444; stroke-width: 1; }\n"
           "    .grid { stroke: #ddd; stroke-width: 1; }\n"
           "    .background { fill: #fff; }\n";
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
    svg.rect(frame.left(), frame.top(), frame.right() - frame.left(), frame.bottom() - frame.top(),
             "frame");
    svg.text((frame.left() + frame.right()) / 2, frame.bottom() + 36, x_label, "axis-label",
             "middle");
    const double y_middle = (frame.top() + frame.bottom()) / 2;
    svg.text(frame.left() - 56, y_middle, y_label, "axis-label", "middle", -90.0);
    svg.end_group();
}

void draw_legend(SvgDocument& svg, double x, double y, const std::vector<LegendEntry>& entries) {
    svg.begin_group("legend");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const double row = y + 18.0 * static_cast<double>(i);
        if (entries[i].box) {
            svg.rect(x, row - 9, 24, 10, entries[i].css_class);
        } else {
            svg.line(x, row - 4, x + 24, row - 4, entries[i].css_class);
        }
        svg.text(x + 30, row, entries[i].label, "");
    }
    svg.end_group();
}

}  // namespace speclight::host
