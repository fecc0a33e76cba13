// The evaluation as one page to look at: a self-contained XHTML document (it parses as
// XML) with the plots as inline SVG, no scripts, no external files, readable printed.
//
//   - the summary: median, 95th percentile and worst of the CCT and illuminance errors,
//     the shape error, Δu′v′ and the most negative value of the reconstruction;
//   - the per-sample table;
//   - every sample's true and measured chromaticity on the CIE 1960 (u, v) diagram, joined
//     by a line, with the Planckian locus and plot uv's isotemperature lines and Duv
//     limits;
//   - the CCT error against the true CCT, a sample far beyond the rest pinned to the
//     frame's edge, and the samples without a valid CCT counted;
//   - the shape error and Δu′v′ of each sample that has them against its true CCT
//     (figures "shape-plot", "duv-prime-plot"), the summary and per-sample table with them;
//   - for each sample, the true spectrum (from its source and true illuminance, when the
//     samples file gives them) against the reconstruction and the best mask scaled to the
//     reconstruction's mean over 380..750 nm;
//   - for a lot, the distributions of |CCT error| and |illuminance error| over every
//     sample of every unit, untrimmed (the golden calibration) against trimmed (each
//     unit's own), as cumulative fractions, and the table per unit with the spectral
//     medians.
#ifndef SPECLIGHT_HOST_REPORT_PAGE_H
#define SPECLIGHT_HOST_REPORT_PAGE_H

#include <string>
#include <vector>

#include "calibration/evaluation.h"
#include "calibration/lot.h"

namespace speclight::host {

struct ReportInput {
    std::string title;
    std::string calibration_path;
    std::string samples_path;
    // The samples measured, and the calibration they were measured with (for the
    // reconstructions and masks). For a lot: the first unit's, trimmed if it has its own.
    std::vector<SampleEvaluation> evaluations;
    const LoadedCalibration* sensor = nullptr;
    // Samples left out of the figures, with their reasons, as the text output lists them.
    std::vector<std::string> skipped;
    const LotEvaluation* lot = nullptr;  // optional
    // For a lot: the golden calibration (empty: none) and the unit whose samples, plots and
    // spectra the page shows.
    std::string golden_calibration_path;
    std::string shown_unit;
};

std::string report_html(const ReportInput& input);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_REPORT_PAGE_H
