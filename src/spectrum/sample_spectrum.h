// One sample of counts to its reconstructed spectrum, the stages that both pipelines share.
#ifndef SPECLIGHT_SPECTRUM_SAMPLE_SPECTRUM_H
#define SPECLIGHT_SPECTRUM_SAMPLE_SPECTRUM_H

#include <cstdint>

#include "speclight.h"

namespace speclight::spectrum {

// Counts -> gain-normalised channel values -> crosstalk-corrected values -> spectrum. The
// crosstalk correction's result is not examined: it reports nothing that could stop a
// measurement.
inline int32_t reconstruct_sample_spectrum(const spec_cct_and_lux_input_t* input,
                                           const spec_param_from_xml_t* param,
                                           const double* white_balance_data, uint32_t gain,
                                           uint8_t a_gain, const double* spec_value_scaling,
                                           const double* x_talk_nir_clear_to_fx,
                                           const double* calibration_matrix, double* channel_values,
                                           double* spectrum) {
    int32_t result = spec_calculate_basic_values(input, gain, a_gain, channel_values);
    if (result != SPEC_OK) return result;
    (void)spec_scale_basic_values(param, spec_value_scaling, x_talk_nir_clear_to_fx,
                                  channel_values);
    return spec_calculate_spectrum(calibration_matrix, white_balance_data, channel_values,
                                   spectrum);
}

}  // namespace speclight::spectrum

#endif  // SPECLIGHT_SPECTRUM_SAMPLE_SPECTRUM_H
