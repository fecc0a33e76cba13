// The service's per-sample call.
#include "colorimetry/color_values.h"
#include "interface/cct_packing.h"
#include "interface/sample_measurement.h"
#include "masks/distance_kernel.h"
#include "masks/mask_math.h"
#include "masks/mask_weighting.h"
#include "platform/platform.h"
#include "speclight.h"
#include "spectrum/measurement_kernel.h"

namespace platform = speclight::platform;

// The measurement computes what the CCT/lux pipeline and the classification pipeline
// would, with the same bits and the same result codes, but travels the road once: one
// reconstruction (of the 401 rows up to 780 nm that anything here reads), one set of
// colour values (both pipelines derive theirs from the same spectrum), the tristimulus
// sums and the spectrum's mean in one pass, and all scratch on the stack. What the
// measurement discards is not computed: the rows beyond 780 nm, the outside integral and
// similarity (which cannot fail over the fixed range 0..370), the best mask's texts.

namespace speclight::interface {

namespace {
constexpr int kRangeEnd = SPEC_MASK_RANGE_END;
}  // namespace

MeasurementFailure measure_sample_values(const spec_cct_and_lux_input_t& input,
                                         const spec_param_from_xml_t& param, uint8_t a_gain,
                                         const double* envelope_min, const double* envelope_max,
                                         double* const* mask_data, bool with_similarity,
                                         SampleValues& out) {
    double values[SPEC_CHANNEL_COUNT];
    (void)spec_calculate_basic_values(&input, input.gain, a_gain, values);
    (void)spec_scale_basic_values(&param, param.spec_value_scaling, param.x_talk_nir_clear_to_fx,
                                  values);
    double spectrum[SPEC_VISIBLE_LEN];
    speclight::spectrum::VisibleSums sums;
    speclight::spectrum::reconstruct_visible(param, values, spectrum, sums);
    spec_color_space_values_t colour{};
    const int32_t colour_result = speclight::colorimetry::finish_color_space_values(
        sums.X, sums.Y, sums.Z, param.lux_corr_coeff, &colour);
    if (colour_result != SPEC_OK) return {MeasurementStage::kCctAndLux, colour_result};

    // The classification pipeline's own refusals, in its order: the spectrum's mean first,
    // then the mask count, the prepared data and the mask list.
    const uint16_t mask_count = static_cast<uint16_t>(param.mask_count);
    const double mean = sums.range_sum / static_cast<double>(kRangeEnd + 1);
    if (mean <= 0.0) return {MeasurementStage::kClassification, SPEC_ERR_DATA};
    if (mask_count > SPEC_MAX_MASKS || mask_count == 0 || mask_data == nullptr ||
        envelope_min == nullptr || envelope_max == nullptr || param.masks == nullptr) {
        return {MeasurementStage::kClassification, SPEC_ERR_PARAM};
    }
    for (int i = 0; i < mask_count; ++i) {
        if (mask_data[i] == nullptr) return {MeasurementStage::kClassification, SPEC_ERR_PARAM};
    }

    double measured[kRangeEnd];
    double distances[SPEC_MAX_MASKS];
    speclight::masks::mask_distances_from_spectrum(
        spectrum, mean + SPEC_EPS, kRangeEnd, measured, mask_data, mask_count,
        speclight::masks::distance_divisor(0, kRangeEnd), distances);

    // The best mask as the mask comparison picks it: strictly smaller only, so among equal
    // distances the lowest index stays best.
    uint16_t best = 0;
    for (uint16_t i = 1; i < mask_count; ++i) {
        if (distances[i] < distances[best]) best = i;
    }
    if (with_similarity) {
        // Over the fixed range, with the envelopes present, the outside integral cannot fail.
        double outside = 0.0;
        (void)SpecCalcOutsideIntegral(spectrum, 0, kRangeEnd, &outside, envelope_min, envelope_max,
                                      mean);
        out.similarity = 100.0 - (outside + distances[best]);
    }
    out.weighted_cct = speclight::masks::weighted_mask_cct(distances, mask_count, param.masks);
    out.lux = colour.lux;
    out.valid = colour.valid;
    out.cct = colour.valid == 1 ? colour.cct : 0.0;
    out.x = colour.x;
    out.y = colour.y;
    out.duv = colour.duv;
    out.best_mask = best;
    return {};
}

}  // namespace speclight::interface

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

    using speclight::interface::MeasurementStage;
    speclight::interface::SampleValues sample;
    const speclight::interface::MeasurementFailure failure =
        speclight::interface::measure_sample_values(*cctAndLuxInput, param, param.a_gain,
                                                    *normalizedMaskMin, *normalizedMaskMax,
                                                    *normalizedMaskData, false, sample);
    if (failure.stage == MeasurementStage::kCctAndLux) {
        platform::log_print(platform::kLogError, "Error on spec_calculate_cct_ev: %d\n",
                            failure.code);
        return SPEC_ERR_FAIL;
    }
    if (failure.stage == MeasurementStage::kClassification) {
        platform::log_print(platform::kLogError, "Error on spec_find_mask_and_calc_cct: %d\n",
                            failure.code);
        return SPEC_ERR_FAIL;
    }

    cctAndLuxOutput->valid = sample.valid;
    cctAndLuxOutput->lux = static_cast<float>(sample.lux);
    cctAndLuxOutput->cct = speclight::interface::pack_cct(sample.weighted_cct, sample.cct);
    return SPEC_OK;
}
