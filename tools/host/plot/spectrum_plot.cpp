#include "plot/spectrum_plot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/text_util.h"
#include "plot/plot_frame.h"
#include "plot/svg_document.h"

namespace speclight::host {
namespace {

constexpr double kWidth = 900;
constexpr double kHeight = 540;
constexpr double kLeft = 84;
constexpr double kRight = 24;
constexpr double kTop = 76;
constexpr double kBottom = 62;

double wavelength(int index) {
    return 380.0 + index;
}

// A mask text for a title: a calibration may hold up to 511 bytes of it.
std::string shown(const std::string& text) {
    if (text.empty()) return "-";
    return text.size() > 60 ? text.substr(0, 57) + "..." : text;
}

std::string title_of(const SpectrumPlot& plot) {
    const SampleMeasurement& m = plot.measurement;
    return plot.sample + ": " + format_fixed(m.lux, 1) + " lx, CCT " +
           (m.valid ? format_fixed(m.cct_k, 0) + " K" : std::string("not valid")) + ", Duv " +
           format_fixed(m.duv, 4) + ", mask " + shown(m.mask_name);
}

}  // namespace

std::string spectrum_svg(const SpectrumPlot& plot) {
    const spec_param_from_xml_t& param = plot.session->param();
    const SpectrumView& view = plot.view;
    const spec_light_source_mask_t& mask = param.masks[view.best_mask];

    // The best mask normalised as the mask preparation normalises it, then scaled to the
    // sample's mean over the same range: the shape the classification compared.
    double mask_mean = 0.0;
    spec_calc_spectrum_mean(mask.spectrum, 0, SPEC_MASK_RANGE_END, &mask_mean);
    std::vector<double> best(SPEC_VISIBLE_LEN);
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
        best[k] = mask.spectrum[k] / (mask_mean + SPEC_EPS) * view.mean;
    }
    std::vector<double> band_low(SPEC_MASK_RANGE_END + 1);
    std::vector<double> band_high(SPEC_MASK_RANGE_END + 1);
    for (int k = 0; k <= SPEC_MASK_RANGE_END; ++k) {
        band_low[k] = plot.session->mask_min()[k] * view.mean;
        band_high[k] = plot.session->mask_max()[k] * view.mean;
    }

    double low = 0.0;
    double high = 0.0;
    const auto extend = [&](double value) {
        if (!std::isfinite(value)) return;
        low = std::min(low, value);
        high = std::max(high, value);
    };
    for (const double value : view.spectrum) extend(value);
    for (const double value : best) extend(value);
    for (const double value : band_low) extend(value);
    for (const double value : band_high) extend(value);
    if (!(high > low)) high = low + 1.0;
    const double pad = (high - low) * 0.06;

    PlotFrame frame;
    frame.x = {380.0, 1000.0, kLeft, kWidth - kRight};
    frame.y = {low < 0.0 ? low - pad : 0.0, high + pad, kHeight - kBottom, kTop};

    SvgDocument svg(kWidth, kHeight, "speclight spectrum: " + title_of(plot));
    svg.add_style(base_plot_style());
    svg.add_style(
        "    .compared { fill: #f3f6fb; }\n"
        "    .band { fill: #9ecae1; fill-opacity: 0.55; stroke: none; }\n"
        "    .best-mask { fill: none; stroke: #e6550d; stroke-width: 2; stroke-dasharray: 7 4; }\n"
        "    .spectrum { fill: none; stroke: #08306b; stroke-width: 2; }\n"
        "    .zero { stroke: #888; stroke-width: 1; }\n"
        "    .range-end { stroke: #888; stroke-width: 1; stroke-dasharray: 3 3; }\n");
    svg.add_clip_rect("plot-area", frame.left(), frame.top(), frame.right() - frame.left(),
                      frame.bottom() - frame.top());
    svg.rect(0, 0, kWidth, kHeight, "background");
    svg.text(kLeft, 28, title_of(plot), "title", "start", 0.0, "title");
    svg.text(kLeft, 48,
             "mask type " + shown(plot.measurement.mask_type) + ", mask-weighted CCT " +
                 format_fixed(plot.measurement.weighted_cct_k, 0) + " K, similarity " +
                 format_fixed(plot.measurement.similarity, 2) +
                 "; masks compared over 380\u2013750 nm (shaded)",
             "subtitle");

    svg.rect(frame.x(380.0), frame.top(), frame.x(750.0) - frame.x(380.0),
             frame.bottom() - frame.top(), "compared");
    draw_axes(svg, frame, "wavelength (nm)", "spectral power (units of the reconstruction)", 12, 8);

    svg.begin_group("curves", "", "plot-area");
    std::vector<Point> band;
    for (int k = 0; k <= SPEC_MASK_RANGE_END; ++k)
        band.push_back(frame.at(wavelength(k), band_high[k]));
    for (int k = SPEC_MASK_RANGE_END; k >= 0; --k)
        band.push_back(frame.at(wavelength(k), band_low[k]));
    svg.polygon(band, "band", "mask-band");
    if (frame.y.low < 0.0)
        svg.line(frame.left(), frame.y(0.0), frame.right(), frame.y(0.0), "zero");
    svg.line(frame.x(750.0), frame.top(), frame.x(750.0), frame.bottom(), "range-end");
    std::vector<Point> mask_line;
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k)
        mask_line.push_back(frame.at(wavelength(k), best[k]));
    svg.polyline(mask_line, "best-mask", "best-mask");
    std::vector<Point> spectrum_line;
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        spectrum_line.push_back(frame.at(wavelength(k), view.spectrum[k]));
    }
    svg.polyline(spectrum_line, "spectrum", "spectrum");
    svg.end_group();

    draw_legend(
        svg, frame.right() - 340, frame.top() + 20,
        {{"reconstructed spectrum of the sample", "spectrum", false},
         {"best mask: " + shown(plot.measurement.mask_name) + ", scaled", "best-mask", false},
         {"band between the mask envelopes (all " + std::to_string(param.mask_count) + " masks)",
          "band", true}});
    return svg.str();
}

}  // namespace speclight::host
