// The light-source classification pipeline: one sample of counts to the best-matching
// mask, the mask-weighted colour temperature, and the spectrum's own colour values.
#include <cstring>

#include "interface/scratch.h"
#include "masks/mask_weighting.h"
#include "speclight.h"
#include "spectrum/sample_spectrum.h"

namespace {

// Copies at most SPEC_MASK_TEXT_LEN - 1 bytes and always terminates, whether or not the
// mask's own field is terminated.
void copy_mask_text(char* destination, const char* source) {
    std::size_t length = 0;
    while (length < SPEC_MASK_TEXT_LEN - 1 && source[length] != '\0') ++length;
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

}  // namespace

extern "C" int32_t spec_find_mask_and_calc_cct(
    const spec_cct_and_lux_input_t* input, const spec_param_from_xml_t* param,
    const double* white_balance_data, const double* lux_corr_coeff, uint32_t gain, uint8_t a_gain,
    const double* spec_value_scaling, const double* x_talk_nir_clear_to_fx,
    const spec_light_source_mask_t* masks, uint16_t mask_count, const double* calibration_matrix,
    double* x, double* y, double* duv, uint8_t* valid, double* cct, double* weighted_cct,
    char* type, char* name, double* similarity, const double* normalizedMaskMin,
    const double* normalizedMaskMax, double* const* normalizedMaskData) {
    if (x == nullptr || y == nullptr || valid == nullptr || cct == nullptr ||
        weighted_cct == nullptr || type == nullptr || name == nullptr) {
        return SPEC_ERR_PARAM;
    }

    constexpr uint16_t kEnd = SPEC_MASK_RANGE_END;
    double mask_distances[SPEC_MAX_MASKS] = {};
    uint16_t best_mask_index = 0;
    double best_mask_distance = 0.0;
    double spectrum_mean = 0.0;
    double outside_integral = 0.0;
    spec_color_space_values_t values{};
    {
        speclight::interface::PipelineScratch scratch;
        if (!scratch.ok()) return SPEC_ERR_FAIL;
        double* spectrum = scratch.spectrum();
        int32_t result = speclight::spectrum::reconstruct_sample_spectrum(
            input, param, white_balance_data, gain, a_gain, spec_value_scaling,
            x_talk_nir_clear_to_fx, calibration_matrix, scratch.channel_values(), spectrum);
        if (result != SPEC_OK) return result;

        result = spec_calc_spectrum_mean(spectrum, 0, kEnd, &spectrum_mean);
        if (result != SPEC_OK) return result;
        // The distance array holds SPEC_MAX_MASKS entries; a larger count is refused before
        // the comparison would score past its end.
        if (mask_count > SPEC_MAX_MASKS) return SPEC_ERR_PARAM;
        result = SpecCompMasksWithSpectrum(spectrum, mask_count, 0, kEnd, &best_mask_index,
                                           &best_mask_distance, mask_distances, normalizedMaskData,
                                           spectrum_mean);
        if (result != SPEC_OK) return result;
        result = SpecCalcOutsideIntegral(spectrum, 0, kEnd, &outside_integral, normalizedMaskMin,
                                         normalizedMaskMax, spectrum_mean);
        if (result != SPEC_OK) return result;

        result = spec_calculate_color_space_values(spectrum, lux_corr_coeff, &values);
        if (result != SPEC_OK) return result;
    }

    // Every mask's colour temperature and the best one's texts are read from the list; a
    // null list is refused once every computing step has had its say. The weights depend on
    // the distances alone, so forming them after the colour values changes no bit.
    if (masks == nullptr) return SPEC_ERR_PARAM;
    const double weighted = speclight::masks::weighted_mask_cct(mask_distances, mask_count, masks);

    *x = values.x;
    *y = values.y;
    *valid = values.valid;
    *cct = values.valid == 1 ? values.cct : 0.0;
    *weighted_cct = weighted;
    copy_mask_text(type, masks[best_mask_index].type);
    copy_mask_text(name, masks[best_mask_index].name);
    if (duv != nullptr) *duv = values.duv;
    if (similarity != nullptr) *similarity = 100.0 - (outside_integral + best_mask_distance);
    return SPEC_OK;
}
