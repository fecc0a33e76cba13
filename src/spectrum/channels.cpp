// From raw counts to gain-normalised channel values, and the removal of the near-infrared
// crosstalk from the eight visible channels.
#include "speclight.h"

namespace {

// Counts are normalised to a nominal 250-step integration at unit gain.
constexpr double kCountsPerUnit = 250.0;
// Share of the NIR/Clear ratio that leaks into the visible channels.
constexpr double kNirLeak = 0.15;

bool is_visible(int32_t identity) {
    return identity != SPEC_CHANNEL_NIR && identity != SPEC_CHANNEL_CLEAR;
}

// The highest position from 1 to 9 that carries `identity`; position 0 is never searched
// and serves only as the fallback.
int position_of(const int32_t* channel_config, int32_t identity) {
    for (int i = SPEC_CHANNEL_COUNT - 1; i >= 1; --i) {
        if (channel_config[i] == identity) return i;
    }
    return 0;
}

}  // namespace

extern "C" double spec_calculate_gain_value(uint8_t a_gain) {
    // Only the low five bits count. The power is formed in 64 bits so that code 31 goes on
    // doubling (2^30) instead of overflowing a signed 32-bit intermediate into a negative
    // factor; codes 0..30 give the same values either way.
    const unsigned exponent = a_gain % 32u;
    return static_cast<double>(int64_t{1} << exponent) * 0.5;
}

extern "C" int32_t spec_calculate_basic_values(const spec_cct_and_lux_input_t* input, uint32_t gain,
                                               uint8_t a_gain, double* channel_values) {
    (void)gain;  // the sensor's gain word travels with the sample but a_gain rules
    if (input == nullptr || channel_values == nullptr) return SPEC_ERR_PARAM;
    const double denominator = spec_calculate_gain_value(a_gain) * kCountsPerUnit + SPEC_EPS;
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        channel_values[i] = static_cast<double>(input->counts[i]) / denominator;
    }
    return SPEC_OK;
}

extern "C" int32_t spec_scale_basic_values(const spec_param_from_xml_t* param,
                                           const double* spec_value_scaling,
                                           const double* x_talk_nir_clear_to_fx,
                                           double* channel_values) {
    // The pipelines never pass null here; other callers are refused before any write.
    if (param == nullptr || spec_value_scaling == nullptr || x_talk_nir_clear_to_fx == nullptr ||
        channel_values == nullptr) {
        return SPEC_ERR_PARAM;
    }
    const int32_t* id = param->channel_config;
    const double* s = spec_value_scaling;
    const double* k = x_talk_nir_clear_to_fx;
    double* b = channel_values;

    double visible_sum = 0.0;
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        if (is_visible(id[i])) visible_sum += b[i] / (s[i] + SPEC_EPS);
    }
    const int clear = position_of(id, SPEC_CHANNEL_CLEAR);
    const int nir = position_of(id, SPEC_CHANNEL_NIR);

    const double t = b[clear] / (s[clear] + SPEC_EPS);
    const double excess = t * ((t - visible_sum) / (t + SPEC_EPS));
    const double ratio = (b[nir] / (b[clear] + SPEC_EPS)) * kNirLeak;

    // Only visible positions change, each from its own value; NIR and Clear stay as read.
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        if (is_visible(id[i])) b[i] = b[i] - ratio * (excess * k[i]);
    }
    return SPEC_OK;
}
