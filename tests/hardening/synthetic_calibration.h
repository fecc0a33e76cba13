// An in-memory calibration for the hardening tests: a plausible sensor (eight Gaussian
// visible channels, NIR, Clear), a few blackbody masks, and samples of counts that
// reconstruct to a positive spectrum. Nothing here needs a calibration file.
#ifndef SPECLIGHT_TESTS_HARDENING_SYNTHETIC_CALIBRATION_H
#define SPECLIGHT_TESTS_HARDENING_SYNTHETIC_CALIBRATION_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "speclight.h"
#include "support/prepared_masks.h"

namespace speclight::test {

// Relative spectral power of a blackbody at `temp_k`, 380..780 nm, scaled to 1 at 560 nm.
inline void planck_spectrum(double temp_k, double* spectrum) {
    const double c2 = 1.4388e-2;  // second radiation constant, m·K
    auto power = [&](double nm) {
        const double m = nm * 1e-9;
        return 1.0 / (m * m * m * m * m * (std::exp(c2 / (m * temp_k)) - 1.0));
    };
    const double reference = power(560.0);
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) spectrum[k] = power(380.0 + k) / reference;
}

// A zero-filled record that owns its mask block (released with free(), as the service
// does with the loader's block).
struct ParamRecord {
    std::unique_ptr<spec_param_from_xml_t> param{new spec_param_from_xml_t{}};
    ParamRecord() = default;
    ParamRecord(const ParamRecord&) = delete;
    ParamRecord& operator=(const ParamRecord&) = delete;
    ~ParamRecord() { std::free(param->masks); }
    spec_param_from_xml_t* get() { return param.get(); }
};

// Channel identities F1..F8, NIR, Clear at positions 0..9; `variant` shifts the gain and
// the masks so that records built with different variants measure differently.
inline void fill_synthetic_calibration(spec_param_from_xml_t* p, int variant, int mask_count) {
    static const double kCentresNm[8] = {415, 445, 480, 515, 555, 590, 630, 680};
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        p->channel_config[i] = i;
        p->white_balance_data[i] = 1.0 + 0.01 * i;
        p->spec_value_scaling[i] = 1.0;
        p->x_talk_nir_clear_to_fx[i] = i < 8 ? 0.02 : 0.0;
    }
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        const double nm = 380.0 + k;
        for (int i = 0; i < 8; ++i) {
            const double d = (nm - kCentresNm[i]) / 20.0;
            p->calibration_matrix[k * SPEC_CHANNEL_COUNT + i] = 0.02 * std::exp(-0.5 * d * d);
        }
        p->calibration_matrix[k * SPEC_CHANNEL_COUNT + 8] = nm > 780.0 ? 0.001 : 0.0;
        p->calibration_matrix[k * SPEC_CHANNEL_COUNT + 9] = 0.0001;
    }
    p->lux_corr_coeff[0] = 0.0;
    p->lux_corr_coeff[1] = 1.0;
    p->lux_corr_coeff[2] = 0.0;
    p->lux_corr_coeff[3] = 0.0;
    p->a_gain = static_cast<uint8_t>(6 + variant % 4);
    p->flicker_sample_rate = 1000;

    std::free(p->masks);
    p->masks = static_cast<spec_light_source_mask_t*>(
        std::calloc(static_cast<std::size_t>(mask_count), sizeof(spec_light_source_mask_t)));
    p->mask_count = static_cast<uint32_t>(mask_count);
    for (int m = 0; m < mask_count; ++m) {
        spec_light_source_mask_t& mask = p->masks[m];
        mask.cct = 2500.0 + 900.0 * m + 37.0 * variant;
        std::snprintf(mask.type, sizeof mask.type, "type %d", m);
        std::snprintf(mask.name, sizeof mask.name, "blackbody %.0f K", mask.cct);
        planck_spectrum(mask.cct, mask.spectrum);
    }
}

// Counts of one sample: a warm or cool light, depending on `n`, at a level set by `n`.
inline spec_cct_and_lux_input_t synthetic_sample(int n) {
    spec_cct_and_lux_input_t input{};
    const double tilt = -0.4 + 0.1 * (n % 9);
    for (int i = 0; i < 8; ++i) {
        input.counts[i] =
            static_cast<uint32_t>((2000.0 + 150.0 * n) * (1.0 + tilt * (i - 3.5) / 4));
    }
    input.counts[8] = 300 + 10 * static_cast<uint32_t>(n);   // NIR
    input.counts[9] = 9000 + 90 * static_cast<uint32_t>(n);  // Clear
    input.gain = 0xDEADBEEF;                                 // never read
    return input;
}

// The three prepared-data variables of the service, released like the service does.
using MaskVariables = speclight::test::PreparedMasks;

}  // namespace speclight::test

#endif  // SPECLIGHT_TESTS_HARDENING_SYNTHETIC_CALIBRATION_H
