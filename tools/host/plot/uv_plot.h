// `plot uv`: a sample's chromaticity on the CIE 1960 (u, v) diagram, with the Planckian
// locus, the isotemperature lines of XYZtoCCT_2 by which the library finds the CCT, and
// the Duv = 0.05 limits beyond which it calls the CCT not valid.
#ifndef SPECLIGHT_HOST_PLOT_UV_H
#define SPECLIGHT_HOST_PLOT_UV_H

#include <string>

#include "calibration/loaded_calibration.h"

namespace speclight::host {

struct UvPlot {
    std::string sample;
    double u = 0.0;  // CIE 1960 u (= u')
    double v = 0.0;  // CIE 1960 v (= 2/3 v')
    SampleMeasurement measurement;
};

std::string uv_svg(const UvPlot& plot);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_PLOT_UV_H
