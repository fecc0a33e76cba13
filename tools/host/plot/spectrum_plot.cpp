/*
 * Draws one measured sample as an SVG picture: its reconstructed spectrum over the best matching
 * mask and the band between the mask envelopes. spectrum_svg first rejects values that are not
 * finite, then scales the masks to the sample's mean, so that the curves are compared by shape.
 * The layout follows from top to bottom, since the wrapped heading fixes the top of the frame and
 * the notes fix the height of the document. Only then is the document created and painted from
 * back to front. The helpers before it word the title and the note on values below zero.
 */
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
// The height of the plot area alone; the document grows with the heading and note lines around it.
constexpr double kPlotHeight = 402;
constexpr double kRight = 24;
// 900 - 84 - 24 = 792 px, which is also the width of the plot area, so heading and notes wrap at
// its right edge.
constexpr double kTextWidth = kWidth - kPlotLeft - kRight;

// One index is one nanometre, so index 370 is 750 nm. The literals 380.0 and 750.0 in spectrum_svg
// rest on the same start and must change with it.
double wavelength(int index) {
    return 380.0 + index;
}

// A dash stands in for an empty name, so that the title and legend do not break off after "mask".
std::string shown(const std::string& text) {
    return text.empty() ? "-" : text;
}

// The title in pieces that a line break may separate. The sample label gives way first
// (it is also the document's name); the mask name, the point of the picture, is wrapped
// onto further lines rather than cut, up to two lines of its own (a calibration may hold
// up to 511 bytes of it).
std::vector<std::string> title_pieces(const SpectrumPlot& plot) {
    const SampleMeasurement& m = plot.measurement;
    // Each piece ends in its own separator, so the same list serves wrap_pieces for the heading
    // and joined for the document name. The sample label may take 396 px, about 40 bold
    // characters; the mask name 1524 px, or 153 characters with the ellipsis.
    return {fit_text(plot.sample, kTextWidth / 2, kTitlePx, true) + ": ",
            format_fixed(m.lux, 1) + " lx, ",
            "CCT " + (m.valid ? format_fixed(m.cct_k, 0) + " K" : std::string("not valid")) + ", ",
            "Duv " + format_fixed(m.duv, 4) + ", ",
            "mask " + fit_text(shown(m.mask_name), 2 * kTextWidth - 60, kTitlePx, true)};
}

struct Dip {
    int first = 0;  // indices of the first and last negative value
    int last = 0;
};

// The ranges where the reconstruction is below zero; ranges less than 5 nm apart are one.
std::vector<Dip> negative_ranges(const SpectrumView& view) {
    std::vector<Dip> dips;
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        if (!(view.spectrum[k] < 0.0)) continue;
        // Compares with the last negative index, so up to four values at or above zero may lie
        // inside one range: negatives at 410 and 415 nm merge, those at 410 and 416 nm stay apart.
        if (!dips.empty() && k - dips.back().last <= 5) {
            dips.back().last = k;
        } else {
            dips.push_back({k, k});
        }
    }
    return dips;
}

std::string nm_range(const Dip& dip) {
    const std::string first = format_fixed(wavelength(dip.first), 0);
    const std::string last = format_fixed(wavelength(dip.last), 0);
    return dip.first == dip.last ? "at " + first + " nm"
                                 : "between " + first + " and " + last + " nm";
}

// Why a reconstruction below zero is not a fault of the sample.
std::string negative_note(const SpectrumView& view, const std::vector<Dip>& dips) {
    // `dips` must not be empty, since its front is read below; spectrum_svg checks that before
    // calling. Among equal minima the first is reported.
    int lowest = 0;
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        if (view.spectrum[k] < view.spectrum[lowest]) lowest = k;
    }
    std::string where = nm_range(dips.front());
    if (dips.size() > 1) {
        where += " and in " + std::to_string(dips.size() - 1) + " more range" +
                 (dips.size() > 2 ? "s" : "") + " up to " +
                 format_fixed(wavelength(dips.back().last), 0) + " nm";
    }
    return "Note: the reconstruction dips below zero " + where + " (lowest " +
           format_double(view.spectrum[lowest], 3) + " at " + format_fixed(wavelength(lowest), 0) +
           " nm): it is a fit to ten channel counts, not a measurement at each wavelength, and "
           "can swing below zero; light itself has no negative power.";
}

}  // namespace

std::string spectrum_svg(const SpectrumPlot& plot) {
    const SampleMeasurement& m = plot.measurement;
    const SpectrumView& view = plot.view;
    // Checked before any layout, because a NaN would pass through the min and max below and end up
    // in coordinates and labels.
    require_finite(plot.sample, {{"lux", m.lux},
                                 {"CCT", m.cct_k},
                                 {"Duv", m.duv},
                                 {"x", m.x},
                                 {"y", m.y},
                                 {"mean over 380..750 nm", view.mean}});
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        // NamedValue holds only a pointer to the name, so this string has to live until
        // require_finite returns.
        const std::string name = "reconstruction at " + format_fixed(wavelength(k), 0) + " nm";
        require_finite(plot.sample, {{name.c_str(), view.spectrum[k]}});
    }
    const spec_param_from_xml_t& param = plot.session->param();
    const std::vector<double> best = mask_scaled_to_mean(param.masks[view.best_mask], view.mean);
    // SPEC_MASK_RANGE_END is itself an index in use, hence the + 1 here and the <= in the loops
    // over the band.
    std::vector<double> band_low(SPEC_MASK_RANGE_END + 1);
    std::vector<double> band_high(SPEC_MASK_RANGE_END + 1);
    for (int k = 0; k <= SPEC_MASK_RANGE_END; ++k) {
        // The envelopes are multiplied by the mean without first being divided by one of their
        // own, unlike the best mask, so they are taken as relative to a mean of 1.
        band_low[k] = plot.session->mask_min()[k] * view.mean;
        band_high[k] = plot.session->mask_max()[k] * view.mean;
    }

    // The sample sets the range; a fluorescent mask's spikes would otherwise squash it
    // into the bottom of the frame. The masks are clipped to the frame instead.
    double low = 0.0;
    // Both limits start at 0, so zero lies within the range whatever the spectrum holds.
    double high = 0.0;
    for (const double value : view.spectrum) {
        low = std::min(low, value);
        high = std::max(high, value);
    }
    double best_high = 0.0;
    for (const double value : best) best_high = std::max(best_high, value);
    // A reconstruction with nothing above zero gives no peak to scale by. The best mask's peak, or
    // else 1, then keeps the y range from being empty and the ratio in the note below from
    // dividing by zero.
    if (!(high > 0.0)) high = std::isfinite(best_high) && best_high > 0.0 ? best_high : 1.0;
    // With low -0.1 and high 0.9 the pad is 0.06 and the frame runs from -0.16 to 0.96. Without
    // negative values the bottom stays at exactly 0.
    const double pad = (high - low) * 0.06;

    // Header: title and subtitle wrapped to the canvas.
    const std::vector<std::string> pieces = title_pieces(plot);
    PlotHeading heading;
    heading.title_lines = wrap_pieces(pieces, kTextWidth, kTitlePx, true);
    heading.subtitle_lines =
        wrap_pieces({"mask type " + fit_text(shown(m.mask_type), kTextWidth / 2, kTextPx) + ", ",
                     "mask-weighted CCT " + format_fixed(m.weighted_cct_k, 0) + " K, ",
                     "similarity " + format_fixed(m.similarity, 2) + "; ",
                     "masks compared over 380\u2013750 nm (shaded)"},
                    kTextWidth, kTextPx);
    const double top = heading.bottom();

    // With one title and one subtitle line the top is 28 + 20.25 + 16.2 = 64.45, the bottom 466.45
    // and the first note's baseline 528.45. The y scale takes the larger pixel value for its low
    // end because SVG's y grows downwards.
    PlotFrame frame;
    frame.x = {380.0, 1000.0, kPlotLeft, kWidth - kRight};
    frame.y = {low < 0.0 ? low - pad : 0.0, high + pad, top + kPlotHeight, top};

    // Notes under the axes: what the picture does not show at once.
    std::vector<std::string> notes;
    const std::vector<Dip> dips = negative_ranges(view);
    if (!dips.empty()) notes.push_back(negative_note(view, dips));
    // The band always reaches above: it holds every mask's spikes.
    if (best_high > frame.y.high) {
        notes.push_back("Note: the best mask rises above the frame (to " +
                        format_fixed(best_high / high, 1) +
                        " times the reconstruction's peak); the frame follows the sample.");
    }
    std::vector<std::string> note_lines;
    for (const std::string& note : notes) {
        // Each note is wrapped by itself so that it begins on a new line.
        for (const std::string& line : wrap_pieces({note}, kTextWidth, kTextPx)) {
            note_lines.push_back(line);
        }
    }
    const double notes_top = frame.bottom() + kNotesBelowFrame;
    const double height = height_with_notes(notes_top, note_lines);

    // Created only now because the height depends on the wrapped notes.
    SvgDocument svg = plot_document(
        kWidth, height, "speclight spectrum: " + joined(pieces),
        "    .compared { fill: #f3f6fb; }\n"
        "    .band { fill: #9ecae1; fill-opacity: 0.55; stroke: none; }\n"
        "    .best-mask { fill: none; stroke: #e6550d; stroke-width: 2; stroke-dasharray: 7 4; }\n"
        "    .spectrum { fill: none; stroke: #08306b; stroke-width: 2; }\n"
        "    .zero { stroke: #888; stroke-width: 1; }\n"
        "    .range-end { stroke: #888; stroke-width: 1; stroke-dasharray: 3 3; }\n",
        kPlotLeft, heading);
    // The "curves" group below names this same id; the two must agree for the masks to be cut off
    // at the frame.
    clip_to_frame(svg, frame, "plot-area");

    // Painted before the axes so that the grid lines stay visible on the shading.
    svg.rect(frame.x(380.0), frame.top(), frame.x(750.0) - frame.x(380.0),
             frame.bottom() - frame.top(), "compared");
    draw_axes(svg, frame, "wavelength (nm)", kReconstructionPowerLabel, 12, 8);

    svg.begin_group("curves", "", "plot-area");
    // One closed outline: along the upper envelope to the right, then back along the lower one to
    // the left. Running both the same way would make the polygon cross itself.
    std::vector<Point> band;
    for (int k = 0; k <= SPEC_MASK_RANGE_END; ++k)
        band.push_back(frame.at(wavelength(k), band_high[k]));
    for (int k = SPEC_MASK_RANGE_END; k >= 0; --k)
        band.push_back(frame.at(wavelength(k), band_low[k]));
    svg.polygon(band, "band", "mask-band");
    // When the frame does not go below zero, its bottom edge already is the zero line.
    if (frame.y.low < 0.0)
        svg.line(frame.left(), frame.y(0.0), frame.right(), frame.y(0.0), "zero");
    svg.line(frame.x(750.0), frame.top(), frame.x(750.0), frame.bottom(), "range-end");
    std::vector<Point> mask_line;
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k)
        mask_line.push_back(frame.at(wavelength(k), best[k]));
    svg.polyline(mask_line, "best-mask", "best-mask");
    std::vector<Point> spectrum_line;
    // Drawn last in the group, so that the sample's curve lies over the band and the mask.
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        spectrum_line.push_back(frame.at(wavelength(k), view.spectrum[k]));
    }
    svg.polyline(spectrum_line, "spectrum", "spectrum");
    svg.end_group();

    // Comes after the curves so that its box lies over them. It receives their points before
    // clipping, already in pixels, to find the corner they touch least.
    draw_legend(
        svg, frame,
        {{"reconstructed spectrum of the sample", "spectrum", false},
         // The title holds the whole name; a wide legend would cover the curves.
         {"best mask: " + fit_text(shown(m.mask_name), 200, kTextPx) + ", scaled", "best-mask",
          false},
         {"band between the mask envelopes (all " + std::to_string(param.mask_count) + " masks)",
          "band", true}},
        {spectrum_line, mask_line, band});
    draw_notes(svg, kPlotLeft, notes_top, note_lines);
    return svg.str();
}

// Divides by the mask's own mean over the compared range and multiplies by the wanted one: with a
// mask mean of 2 and `mean` 0.5, a value of 4 becomes about 1. SPEC_EPS keeps a mask whose mean is
// 0 from dividing by zero.
std::vector<double> mask_scaled_to_mean(const spec_light_source_mask_t& mask, double mean) {
    double mask_mean = 0.0;
    spec_calc_spectrum_mean(mask.spectrum, 0, SPEC_MASK_RANGE_END, &mask_mean);
    std::vector<double> scaled(SPEC_VISIBLE_LEN);
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
        scaled[k] = mask.spectrum[k] / (mask_mean + SPEC_EPS) * mean;
    }
    return scaled;
}

}  // namespace speclight::host
