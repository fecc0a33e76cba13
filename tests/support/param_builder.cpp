/*
 * Builds a neutral calibration record, which a test then shapes field by field or with
 * set_matrix_column, and count samples from make_input. Wrong positions or lengths throw
 * std::invalid_argument before anything is stored.
 */
#include "support/param_builder.h"

#include <stdexcept>

namespace speclight::test {

std::unique_ptr<spec_param_from_xml_t> make_param() {
    auto param = std::make_unique<spec_param_from_xml_t>();
    *param = spec_param_from_xml_t{};
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        param->channel_config[i] = i;  // F1..F8 = 0..7, NIR = 8, Clear = 9
        param->white_balance_data[i] = 1.0;
        param->spec_value_scaling[i] = 1.0;
        param->x_talk_nir_clear_to_fx[i] = 0.0;
    }
    param->lux_corr_coeff[1] = 1.0;
    param->a_gain = 1;
    return param;
}

void set_matrix_column(spec_param_from_xml_t& param, int position,
                       const std::vector<double>& column) {
    // Checked before the first write, so a refused call leaves the record as it was.
    if (position < 0 || position >= SPEC_CHANNEL_COUNT || column.size() != SPEC_SPECTRUM_LEN) {
        throw std::invalid_argument("set_matrix_column: bad position or column length");
    }
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        // Each wavelength is a row of ten channels: position 2 at 381 nm (k = 1) is entry 1 * 10 +
        // 2 = 12.
        param.calibration_matrix[k * SPEC_CHANNEL_COUNT + position] = column[k];
    }
}

spec_cct_and_lux_input_t make_input(const std::vector<uint32_t>& counts) {
    if (counts.size() != SPEC_CHANNEL_COUNT) {
        throw std::invalid_argument("make_input: ten counts expected");
    }
    spec_cct_and_lux_input_t input{};
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) input.counts[i] = counts[i];
    return input;
}

}  // namespace speclight::test
