// The library's measurement against the straightforward transcription in
// tests/reference: the same output record to the last bit, or the same failure, for
// random calibrations, masks and samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "reference/reference_measurement.h"
#include "speclight.h"
#include "support/log_capture.h"

namespace {

// Each World fills a parameter record and its masks at random and has InitData prepare the mask
// arrays; the test then sends 40 samples per world through the reference and the library and
// compares the records. Both sides read the same prepared arrays, so a wrong result of InitData
// would not show as a difference here. One generator feeds worlds and samples in turn, so adding,
// removing or reordering a draw changes everything drawn after it. The black-body formula here
// only gives the masks a lamp-like shape.
double planck(double nm, double kelvin) {
    const double m = nm * 1e-9;
    return 1.0 / (std::pow(m, 5) * (std::exp(1.4388e-2 / (m * kelvin)) - 1.0));
}

// Owns the arrays that InitData allocates and frees them once: the unique_ptr member rules out
// copying. param->masks points into the masks vector, which must not be resized after
// construction.
struct World {
    std::unique_ptr<spec_param_from_xml_t> param{new spec_param_from_xml_t()};
    std::vector<spec_light_source_mask_t> masks;
    double** data = nullptr;
    double* min = nullptr;
    double* max = nullptr;

    World(std::mt19937_64& rng, int mask_count) {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        spec_param_from_xml_t& p = *param;
        std::memset(&p, 0, sizeof p);
        // A shuffled channel map: the NIR and Clear positions move around.
        int order[SPEC_CHANNEL_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        std::shuffle(order, order + SPEC_CHANNEL_COUNT, rng);
        const double peaks[SPEC_CHANNEL_COUNT] = {415, 445, 480, 515, 555, 590, 630, 680, 910, 600};
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            p.channel_config[i] = order[i];
            p.white_balance_data[i] = 0.8 + 0.4 * unit(rng);
            p.spec_value_scaling[i] = 0.5 + unit(rng);
            p.x_talk_nir_clear_to_fx[i] = 0.2 * unit(rng);
        }
        for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
            for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
                // Column i peaks where its mapped channel order[i] does, so the matrix agrees with
                // the shuffled map. For a column mapped to channel 0, k = 35 is 415 nm: z is 0 and
                // the entry is 1 plus noise of at most 0.005. Channel 9 gets a wide, low band
                // instead.
                const double z = (380.0 + k - peaks[order[i]]) / (order[i] == 9 ? 200.0 : 25.0);
                p.calibration_matrix[10 * k + i] =
                    std::exp(-0.5 * z * z) * (order[i] == 9 ? 0.02 : 1.0) +
                    0.01 * (unit(rng) - 0.5);
            }
        }
        p.lux_corr_coeff[0] = unit(rng);
        p.lux_corr_coeff[1] = 0.5 + unit(rng);
        p.lux_corr_coeff[2] = unit(rng) - 0.5;
        p.lux_corr_coeff[3] = 0.3 * (unit(rng) - 0.5);
        p.a_gain = static_cast<uint8_t>(rng() % 11);
        masks.resize(static_cast<std::size_t>(mask_count));
        for (int m = 0; m < mask_count; ++m) {
            std::memset(&masks[m], 0, sizeof masks[m]);
            std::snprintf(masks[m].name, sizeof masks[m].name, "mask %d", m);
            masks[m].cct = 2000.0 + 8000.0 * unit(rng);
            for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
                // The noise is up to 10 percent either way, so a mask is close to, but not
                // exactly, the black body of its cct.
                masks[m].spectrum[k] =
                    planck(380.0 + k, masks[m].cct) * 1e-13 * (0.9 + 0.2 * unit(rng));
            }
        }
        p.masks = masks.data();
        p.mask_count = static_cast<uint32_t>(mask_count);
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and does
        // not compile in a constructor.
        EXPECT_EQ(InitData(p.masks, &min, &max, static_cast<uint16_t>(mask_count), &data), SPEC_OK);
    }
    ~World() {
        // The rows go before the table that points to them. If data is null the loop is skipped,
        // and free accepts null for the rest.
        for (uint32_t i = 0; data != nullptr && i < param->mask_count; ++i) std::free(data[i]);
        std::free(data);
        std::free(min);
        std::free(max);
    }
};

// Comparing bit patterns tells -0 from 0 and lets two identical NaNs match; == on floats does
// neither.
uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

TEST(MeasurementDifferential, MatchesTheStraightforwardMeasurementBitForBit) {
    speclight::test::LogCapture quiet;  // failures are logged; they are compared below
    // The engine's sequence is fixed by the standard, but std::shuffle and the real distribution
    // are not, so another standard library may build different worlds from this seed.
    std::mt19937_64 rng(20261222);
    int compared = 0, failures = 0, valid = 0;
    for (int world_index = 0; world_index < 24; ++world_index) {
        const int mask_counts[] = {1, 2, 8, 33, 512};
        World world(rng, mask_counts[world_index % 5]);
        for (int sample_index = 0; sample_index < 40; ++sample_index) {
            spec_cct_and_lux_input_t in{};
            const int kind = sample_index % 8;
            for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
                // Mostly ordinary light; some dark samples, some saturated, some with one
                // channel far out, so that failures and invalid CCTs are compared too.
                uint32_t c = static_cast<uint32_t>(rng() % 60000);
                // The kinds override a count already drawn, so every sample uses the same number
                // of draws. Kinds 3 to 7 keep the ordinary counts, which makes 25 of the 40
                // samples.
                if (kind == 0) c = 0;
                if (kind == 1) c = 0xFFFFFFFFu;
                if (kind == 2 && i == sample_index % SPEC_CHANNEL_COUNT) c = 1000000;
                in.counts[i] = c;
            }
            in.gain = static_cast<uint32_t>(rng());
            SCOPED_TRACE(::testing::Message()
                         << "world " << world_index << " sample " << sample_index);

            spec_cct_and_lux_output_t expected{1.5f, 2.5f, 7};
            // Both records start out equal, so after a failure the comparison also shows whether
            // the two sides left the same fields untouched.
            spec_cct_and_lux_output_t actual = expected;
            const int32_t reference = speclight::reference::measure(
                &in, &expected, world.param.get(), world.data, world.min, world.max);
            const int32_t result = CalcAS7341CCTAndLux(&in, &actual, world.param.get(), &world.data,
                                                       &world.min, &world.max);
            if (reference != SPEC_OK) {
                ++failures;
                // The reference's own error code is not compared: whatever its failure, the
                // library must report SPEC_ERR_FAIL.
                EXPECT_EQ(result, SPEC_ERR_FAIL);
            } else {
                EXPECT_EQ(result, SPEC_OK);
            }
            EXPECT_EQ(bits(actual.lux), bits(expected.lux));
            EXPECT_EQ(bits(actual.cct), bits(expected.cct));
            EXPECT_EQ(actual.valid, expected.valid);
            // Failed samples are left out, as their valid may still hold the starting 7.
            if (result == SPEC_OK) valid += actual.valid;
            ++compared;
        }
    }
    EXPECT_GT(failures, 0);               // the failure paths were compared too
    // There are 24 * 40 = 960 samples, so fewer than 360 may fail; the dark and saturated ones
    // make up 240.
    EXPECT_GT(compared - failures, 600);  // and mostly real measurements
    EXPECT_GT(valid, 100) << compared << " compared, " << failures << " failed";  // with valid CCTs
}

}  // namespace
