/*
 * Loads one calibration file into a parameter record, derives the mask arrays from it once, then
 * passes each sample through two library calls in turn. The constructor must succeed before run(),
 * because both calls read the record and the arrays prepared there. run() also writes the sample's
 * gain code into that shared record, so one object cannot serve two threads at once.
 */
#include "library_direct.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace speclight::python {

DirectLibrary::DirectLibrary(const std::string& path) {
    spec_param_from_xml_t& p = param_;
    const int32_t loaded = spec_param_load_from_xml(
        path.c_str(), p.channel_config, p.white_balance_data, p.calibration_matrix,
        p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.lux_corr_coeff, &p.a_gain,
        &p.flicker_sample_rate, &p.masks, &p.mask_count);
    // The mask count is checked before it is narrowed to uint16_t. A failed load, zero masks or
    // too many of them skip InitData and end as SPEC_ERR_CONFIG.
    const int32_t prepared = loaded == SPEC_OK && p.mask_count > 0 && p.mask_count <= SPEC_MAX_MASKS
                                 ? InitData(p.masks, &mask_min_, &mask_max_,
                                            static_cast<uint16_t>(p.mask_count), &mask_data_)
                                 : SPEC_ERR_CONFIG;
    if (prepared != SPEC_OK) {
        std::free(p.masks);
        throw std::runtime_error("the library cannot set up '" + path + "'");
    }
}

DirectLibrary::~DirectLibrary() {
    // The prepared arrays and the mask block belong to the caller, one malloc block each.
    for (uint32_t m = 0; m < param_.mask_count; ++m) std::free(mask_data_[m]);
    // This array holds the row pointers, so it must go after the rows freed above.
    std::free(mask_data_);
    std::free(mask_min_);
    std::free(mask_max_);
    std::free(param_.masks);
}

void DirectLibrary::run(const uint32_t* counts, const uint8_t* gains, std::size_t n,
                        const DirectColumns& out) {
    spec_param_from_xml_t& p = param_;
    for (std::size_t i = 0; i < n; ++i) {
        spec_cct_and_lux_input_t input{};
        // Samples lie back to back, ten counts each, so sample 2 starts at counts + 20.
        std::memcpy(input.counts, counts + i * SPEC_CHANNEL_COUNT, sizeof input.counts);
        input.gain = gains[i];
        // The service sets the record's gain code when it reprograms the sensor's gain.
        p.a_gain = gains[i];
        spec_cct_and_lux_output_t output{};
        out.entry_code[i] =
            CalcAS7341CCTAndLux(&input, &output, &p, &mask_data_, &mask_min_, &mask_max_);
        out.output_lux[i] = output.lux;
        out.output_cct[i] = output.cct;
        out.output_valid[i] = output.valid;
        double x = 0.0, y = 0.0, duv = 0.0, cct = 0.0;
        uint8_t valid = 0;
        char type[SPEC_MASK_TEXT_LEN] = {};
        char name[SPEC_MASK_TEXT_LEN] = {};
        out.classification_code[i] = spec_find_mask_and_calc_cct(
            &input, &p, p.white_balance_data, p.lux_corr_coeff, input.gain, p.a_gain,
            p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.masks,
            static_cast<uint16_t>(p.mask_count), p.calibration_matrix, &x, &y, &duv, &valid, &cct,
            &out.weighted_cct[i], type, name, &out.similarity[i], mask_min_, mask_max_, mask_data_);
    }
}

}  // namespace speclight::python
