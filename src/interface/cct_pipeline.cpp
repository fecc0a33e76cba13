// The CCT and lux pipeline: one sample of counts to illuminance, CCT and validity.
#include "interface/scratch.h"
#include "speclight.h"
#include "spectrum/sample_spectrum.h"

// Reconstructs the spectrum from the counts and derives the colour values from it. The outputs are
// written only after both steps succeed, so on an error they keep what the caller had there. When
// valid is not 1, cct becomes 0.0 but lux is still stored.
extern "C" int32_t spec_calculate_cct_ev(
    const spec_cct_and_lux_input_t* input, const spec_param_from_xml_t* param,
    const double* white_balance_data, const double* lux_corr_coeff, uint32_t gain, uint8_t a_gain,
    const double* spec_value_scaling, const double* x_talk_nir_clear_to_fx,
    const double* calibration_matrix, uint8_t* valid, double* cct, double* lux) {
    if (valid == nullptr || cct == nullptr || lux == nullptr) return SPEC_ERR_PARAM;

    // Declared outside the block because it must outlive the scratch, whose lifetime ends at the
    // closing brace, before the outputs are written.
    spec_color_space_values_t values{};
    {
        speclight::interface::PipelineScratch scratch;
        if (!scratch.ok()) return SPEC_ERR_FAIL;
        const int32_t reconstructed = speclight::spectrum::reconstruct_sample_spectrum(
            input, param, white_balance_data, gain, a_gain, spec_value_scaling,
            x_talk_nir_clear_to_fx, calibration_matrix, scratch.channel_values(),
            scratch.spectrum());
        if (reconstructed != SPEC_OK) return reconstructed;
        const int32_t result =
            spec_calculate_color_space_values(scratch.spectrum(), lux_corr_coeff, &values);
        if (result != SPEC_OK) return result;
    }

    *valid = values.valid;
    *cct = values.valid == 1 ? values.cct : 0.0;
    *lux = values.lux;
    return SPEC_OK;
}
