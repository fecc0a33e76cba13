// `plot spectrum`: the spectrum the library reconstructs for one sample (380..1000 nm),
// with the best mask scaled to the sample's mean and the band between the envelopes of
// all masks, as the classification compares them.
#ifndef SPECLIGHT_HOST_PLOT_SPECTRUM_H
#define SPECLIGHT_HOST_PLOT_SPECTRUM_H

#include <string>
#include <vector>

#include "calibration/loaded_calibration.h"

namespace speclight::host {

struct SpectrumPlot {
    std::string sample;  // shown in the title
    const LoadedCalibration* session = nullptr;
    SpectrumView view;
    SampleMeasurement measurement;
};

// The SVG document.
std::string spectrum_svg(const SpectrumPlot& plot);

// The y axis of a reconstruction: a calibration fitted in other units than W/m²/nm
// reconstructs in those.
inline constexpr const char* kReconstructionPowerLabel =
    "spectral power (units of the reconstruction)";

// The mask's spectrum over 380..780 nm normalised as the mask preparation normalises it,
// then scaled to a sample's `mean` over the same range: the shape the classification
// compared.
std::vector<double> mask_scaled_to_mean(const spec_light_source_mask_t& mask, double mean);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_PLOT_SPECTRUM_H
