// The service's set-up call: locate and load the calibration file, then prepare the
// light-source masks for classification.
#include "config/calibration_path.h"
#include "platform/platform.h"
#include "speclight.h"

namespace platform = speclight::platform;

extern "C" int32_t GetAlgoParamFromXml(spec_param_from_xml_t* paramFromXml,
                                       double*** normalizedMaskData, double** normalizedMaskMin,
                                       double** normalizedMaskMax) {
    if (paramFromXml == nullptr) {
        platform::log_print(platform::kLogError, "%s : paramFromXml is null !",
                            "GetAlgoParamFromXml");
        return SPEC_ERR_FAIL;
    }
    platform::log_print(platform::kLogInfo, "%s", "GetAlgoParamFromXml");

    getParaXmlPath();
    spec_param_from_xml_t& param = *paramFromXml;
    const int32_t loaded = spec_param_load_from_xml(
        speclight::config::calibration_file_path(), param.channel_config, param.white_balance_data,
        param.calibration_matrix, param.spec_value_scaling, param.x_talk_nir_clear_to_fx,
        param.lux_corr_coeff, &param.a_gain, &param.flicker_sample_rate, &param.masks,
        &param.mask_count);

    // The masks are prepared whatever the load returned: a file that is faulty elsewhere
    // may still carry complete masks, and the service keeps what could be prepared.
    const int32_t prepared = InitData(param.masks, normalizedMaskMin, normalizedMaskMax,
                                      static_cast<uint16_t>(param.mask_count), normalizedMaskData);
    if (prepared != SPEC_OK) {
        platform::log_print(platform::kLogError, "Error on InitData %d\n", prepared);
        return SPEC_ERR_FAIL;
    }
    // The message names the development path whatever file was loaded; log readers
    // search for this text.
    if (loaded != SPEC_OK) {
        platform::log_print(platform::kLogError, "Error on load ../xml/AS7341.xml: %d\n", loaded);
        return SPEC_ERR_FAIL;
    }
    return SPEC_OK;
}
