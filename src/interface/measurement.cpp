// The service's per-sample call.
#include "interface/cct_packing.h"
#include "interface/platform.h"
#include "speclight.h"

namespace platform = speclight::platform;

extern "C" int32_t CalcAS7341CCTAndLux(const spec_cct_and_lux_input_t* cctAndLuxInput,
                                       spec_cct_and_lux_output_t* cctAndLuxOutput,
                                       const spec_param_from_xml_t* paramFromXml,
                                       double*** normalizedMaskData, double** normalizedMaskMin,
                                       double** normalizedMaskMax) {
    if (cctAndLuxInput == nullptr || cctAndLuxOutput == nullptr || paramFromXml == nullptr) {
        platform::log_print(
            platform::kLogError,
            "cctAndLuxInput or cctAndLuxOutput or paramFromXml is null:%p, %p, %p\n",
            static_cast<const void*>(cctAndLuxInput), static_cast<const void*>(cctAndLuxOutput),
            static_cast<const void*>(paramFromXml));
        return SPEC_ERR_FAIL;
    }
    const spec_param_from_xml_t& param = *paramFromXml;

    // The service holds no prepared mask data (never prepared, or a preparation failed and
    // left the variables null): prepare it now; it belongs to the service from then on.
    if (*normalizedMaskData == nullptr) {
        platform::log_print(platform::kLogError,
                            "normalizedMaskData is nullptr, restrat spec_param_init_maskdata.\n");
        const int32_t result =
            InitData(param.masks, normalizedMaskMin, normalizedMaskMax,
                     static_cast<uint16_t>(param.mask_count), normalizedMaskData);
        if (result != SPEC_OK) {
            platform::log_print(platform::kLogError, "Error on InitData %d\n", result);
            return SPEC_ERR_FAIL;
        }
    }

    uint8_t lux_valid = 0;
    double lux_cct = 0.0;
    double lux = 0.0;
    double x = 0.0;
    double y = 0.0;
    uint8_t valid = 0;
    double cct = 0.0;
    double weighted_cct = 0.0;
    char type[SPEC_MASK_TEXT_LEN] = {};
    char name[SPEC_MASK_TEXT_LEN] = {};

    // Read for the service's log level; no behaviour depends on it.
    (void)platform::property_get_int32("persist.vendor.colorsensorhal.loglevel", 2);

    int32_t result = spec_calculate_cct_ev(cctAndLuxInput, paramFromXml, param.white_balance_data,
                                           param.lux_corr_coeff, cctAndLuxInput->gain, param.a_gain,
                                           param.spec_value_scaling, param.x_talk_nir_clear_to_fx,
                                           param.calibration_matrix, &lux_valid, &lux_cct, &lux);
    if (result != SPEC_OK) {
        platform::log_print(platform::kLogError, "Error on spec_calculate_cct_ev: %d\n", result);
        return SPEC_ERR_FAIL;
    }

    result = spec_find_mask_and_calc_cct(
        cctAndLuxInput, paramFromXml, param.white_balance_data, param.lux_corr_coeff,
        cctAndLuxInput->gain, param.a_gain, param.spec_value_scaling, param.x_talk_nir_clear_to_fx,
        param.masks, static_cast<uint16_t>(param.mask_count), param.calibration_matrix, &x, &y,
        nullptr, &valid, &cct, &weighted_cct, type, name, nullptr, *normalizedMaskMin,
        *normalizedMaskMax, *normalizedMaskData);
    if (result != SPEC_OK) {
        platform::log_print(platform::kLogError, "Error on spec_find_mask_and_calc_cct: %d\n",
                            result);
        return SPEC_ERR_FAIL;
    }

    cctAndLuxOutput->valid = valid;
    cctAndLuxOutput->lux = static_cast<float>(lux);
    cctAndLuxOutput->cct = speclight::interface::pack_cct(weighted_cct, cct);
    return SPEC_OK;
}
