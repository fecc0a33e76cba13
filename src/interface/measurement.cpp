// The service's per-sample call.
#include "colorimetry/color_values.h"
#include "interface/cct_packing.h"
#include "masks/distance_kernel.h"
#include "masks/mask_math.h"
#include "masks/mask_weighting.h"
#include "platform/platform.h"
#include "speclight.h"
#include "spectrum/measurement_kernel.h"

namespace platform = speclight::platform;

namespace {

// The measurement computes what the CCT/lux pipeline and the classification pipeline
// would, with the same bits and the same result codes, but travels the road once: one
// reconstruction (of the 401 rows up to 780 nm that anything here reads), one set of
// colour values (both pipelines derive theirs from the same spectrum), the tristimulus
// sums and the spectrum's mean in one pass, and all scratch on the stack. What the
// measurement discards is not computed: the rows beyond 780 nm, the outside integral and
// similarity (which cannot fail over the fixed range 0..370), the best mask's texts.

enum class Stage { kNone, kCctAndLux, kClassification };

struct Failure {
    Stage stage = Stage::kNone;
    int32_t code = SPEC_OK;
};

struct MeasuredSample {
    double lux = 0.0;
    uint8_t valid = 0;
    double cct = 0.0;  // 0.0 when not valid
    double weighted_cct = 0.0;
};

constexpr int kRangeEnd = SPEC_MASK_RANGE_END;

Failure measure_sample(const spec_cct_and_lux_input_t& input, const spec_param_from_xml_t& param,
                       const double* envelope_min, const double* envelope_max,
                       double* const* mask_data, MeasuredSample& out) {
    double values[SPEC_CHANNEL_COUNT];
    (void)spec_calculate_basic_values(&input, input.gain, param.a_gain, values);
    (void)spec_scale_basic_values(&param, param.spec_value_scaling, param.x_talk_nir_clear_to_fx,
                                  values);
    double spectrum[SPEC_VISIBLE_LEN];
    speclight::spectrum::VisibleSums sums;
    speclight::spectrum::reconstruct_visible(param, values, spectrum, sums);
    spec_color_space_values_t colour{};
    const int32_t colour_result = speclight::colorimetry::finish_color_space_values(
        sums.X, sums.Y, sums.Z, param.lux_corr_coeff, &colour);
    if (colour_result != SPEC_OK) return {Stage::kCctAndLux, colour_result};

    // The classification pipeline's own refusals, in its order: the spectrum's mean first,
    // then the mask count, the prepared data and the mask list.
    const uint16_t mask_count = static_cast<uint16_t>(param.mask_count);
    const double mean = sums.range_sum / static_cast<double>(kRangeEnd + 1);
    if (mean <= 0.0) return {Stage::kClassification, SPEC_ERR_DATA};
    if (mask_count > SPEC_MAX_MASKS || mask_count == 0 || mask_data == nullptr ||
        envelope_min == nullptr || envelope_max == nullptr || param.masks == nullptr) {
        return {Stage::kClassification, SPEC_ERR_PARAM};
    }
    for (int i = 0; i < mask_count; ++i) {
        if (mask_data[i] == nullptr) return {Stage::kClassification, SPEC_ERR_PARAM};
    }

    double measured[kRangeEnd];
    double distances[SPEC_MAX_MASKS];
    speclight::masks::mask_distances_from_spectrum(
        spectrum, mean + SPEC_EPS, kRangeEnd, measured, mask_data, mask_count,
        speclight::masks::distance_divisor(0, kRangeEnd), distances);

    out.weighted_cct = speclight::masks::weighted_mask_cct(distances, mask_count, param.masks);
    out.lux = colour.lux;
    out.valid = colour.valid;
    out.cct = colour.valid == 1 ? colour.cct : 0.0;
    return {};
}

}  // namespace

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

    // Read for the service's log level; no behaviour depends on it.
    (void)platform::property_get_int32("persist.vendor.colorsensorhal.loglevel", 2);

    MeasuredSample sample;
    const Failure failure = measure_sample(*cctAndLuxInput, param, *normalizedMaskMin,
                                           *normalizedMaskMax, *normalizedMaskData, sample);
    if (failure.stage == Stage::kCctAndLux) {
        platform::log_print(platform::kLogError, "Error on spec_calculate_cct_ev: %d\n",
                            failure.code);
        return SPEC_ERR_FAIL;
    }
    if (failure.stage == Stage::kClassification) {
        platform::log_print(platform::kLogError, "Error on spec_find_mask_and_calc_cct: %d\n",
                            failure.code);
        return SPEC_ERR_FAIL;
    }

    cctAndLuxOutput->valid = sample.valid;
    cctAndLuxOutput->lux = static_cast<float>(sample.lux);
    cctAndLuxOutput->cct = speclight::interface::pack_cct(sample.weighted_cct, sample.cct);
    return SPEC_OK;
}
