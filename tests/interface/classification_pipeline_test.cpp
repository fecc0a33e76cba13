// The light-source classification pipeline: one sample of counts to the best mask, the
// mask-weighted colour temperature and the spectrum's own colour values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "speclight.h"
#include "support/illuminant_spectra.h"
#include "support/param_builder.h"
#include "support/prepared_masks.h"

namespace {

namespace hooks = speclight::platform::testing;
using speclight::test::illuminant_spectrum;
using speclight::test::make_input;
using speclight::test::make_mask;
using speclight::test::make_param;
using speclight::test::planck_spectrum;
using speclight::test::PreparedMasks;
using speclight::test::set_matrix_column;

constexpr uint16_t kEnd = SPEC_MASK_RANGE_END;
constexpr double kUntouched = -777.0;

std::vector<double> first_401(const std::vector<double>& spectrum) {
    return std::vector<double>(spectrum.begin(), spectrum.begin() + SPEC_VISIBLE_LEN);
}

// A narrow green band: far from the Planckian locus, so its CCT is never valid.
std::vector<double> green_band() {
    std::vector<double> s(SPEC_SPECTRUM_LEN);
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        const double z = (380.0 + k - 520.0) / 8.0;
        s[k] = std::exp(-0.5 * z * z);
    }
    return s;
}

// Every output of one call, each filled with a marker beforehand.
struct Outputs {
    double x = kUntouched;
    double y = kUntouched;
    double duv = kUntouched;
    uint8_t valid = 77;
    double cct = kUntouched;
    double weighted_cct = kUntouched;
    char type[SPEC_MASK_TEXT_LEN];
    char name[SPEC_MASK_TEXT_LEN];
    double similarity = kUntouched;

    Outputs() {
        std::memset(type, '#', sizeof type);
        std::memset(name, '#', sizeof name);
    }
    bool untouched() const {
        const Outputs fresh;
        return x == fresh.x && y == fresh.y && duv == fresh.duv && valid == fresh.valid &&
               cct == fresh.cct && weighted_cct == fresh.weighted_cct &&
               similarity == fresh.similarity && std::memcmp(type, fresh.type, sizeof type) == 0 &&
               std::memcmp(name, fresh.name, sizeof name) == 0;
    }
};

// The 23 arguments of one call, by name, so that a case can change one of them.
struct Call {
    const spec_cct_and_lux_input_t* input;
    const spec_param_from_xml_t* param;
    const double* white_balance_data;
    const double* lux_corr_coeff;
    uint32_t gain;
    uint8_t a_gain;
    const double* spec_value_scaling;
    const double* x_talk_nir_clear_to_fx;
    const spec_light_source_mask_t* masks;
    uint16_t mask_count;
    const double* calibration_matrix;
    double* x;
    double* y;
    double* duv;
    uint8_t* valid;
    double* cct;
    double* weighted_cct;
    char* type;
    char* name;
    double* similarity;
    const double* normalizedMaskMin;
    const double* normalizedMaskMax;
    double* const* normalizedMaskData;

    int32_t run() const {
        return spec_find_mask_and_calc_cct(
            input, param, white_balance_data, lux_corr_coeff, gain, a_gain, spec_value_scaling,
            x_talk_nir_clear_to_fx, masks, mask_count, calibration_matrix, x, y, duv, valid, cct,
            weighted_cct, type, name, similarity, normalizedMaskMin, normalizedMaskMax,
            normalizedMaskData);
    }
};

// What the pipeline should hand out, put together from the stages it chains (each tested
// on its own) and the pipeline's own arithmetic written out here.
struct Expected {
    std::vector<double> distances;
    uint16_t best = 0;
    double outside = 0.0;
    spec_color_space_values_t values{};
};

// A device whose matrix columns 0 and 1 are a 6500 K and a 3000 K radiator, with
// neutral channel processing (see make_param), and masks prepared by InitData.
class ClassificationPipeline : public ::testing::Test {
  protected:
    void SetUp() override {
        set_matrix_column(*param_, 0, planck_spectrum(6500, SPEC_SPECTRUM_LEN));
        set_matrix_column(*param_, 1, planck_spectrum(3000, SPEC_SPECTRUM_LEN));
    }
    void TearDown() override { hooks::fail_allocation(0); }

    void use_masks(std::vector<spec_light_source_mask_t> masks) {
        masks_ = std::move(masks);
        ASSERT_EQ(prepared_.prepare(masks_), SPEC_OK);
    }

    Call call(Outputs& out, const spec_cct_and_lux_input_t& input) const {
        const spec_param_from_xml_t& p = *param_;
        return Call{&input,
                    &p,
                    p.white_balance_data,
                    p.lux_corr_coeff,
                    0xDEADBEEF,  // never read
                    p.a_gain,
                    p.spec_value_scaling,
                    p.x_talk_nir_clear_to_fx,
                    masks_.data(),
                    static_cast<uint16_t>(masks_.size()),
                    p.calibration_matrix,
                    &out.x,
                    &out.y,
                    &out.duv,
                    &out.valid,
                    &out.cct,
                    &out.weighted_cct,
                    out.type,
                    out.name,
                    &out.similarity,
                    prepared_.min,
                    prepared_.max,
                    prepared_.data};
    }

    // The reconstructed spectrum of a sample, through the public stages.
    std::vector<double> reconstruct(const spec_cct_and_lux_input_t& input) const {
        double channels[SPEC_CHANNEL_COUNT];
        std::vector<double> spectrum(SPEC_SPECTRUM_LEN);
        EXPECT_EQ(spec_calculate_basic_values(&input, 0, param_->a_gain, channels), SPEC_OK);
        spec_scale_basic_values(param_.get(), param_->spec_value_scaling,
                                param_->x_talk_nir_clear_to_fx, channels);
        EXPECT_EQ(spec_calculate_spectrum(param_->calibration_matrix, param_->white_balance_data,
                                          channels, spectrum.data()),
                  SPEC_OK);
        return spectrum;
    }

    Expected expected_for(const spec_cct_and_lux_input_t& input) const {
        const auto spectrum = reconstruct(input);
        Expected e;
        e.distances.assign(masks_.size(), 0.0);
        double mean = 0.0;
        double best_distance = 0.0;
        EXPECT_EQ(spec_calc_spectrum_mean(spectrum.data(), 0, kEnd, &mean), SPEC_OK);
        EXPECT_EQ(SpecCompMasksWithSpectrum(spectrum.data(), static_cast<uint16_t>(masks_.size()),
                                            0, kEnd, &e.best, &best_distance, e.distances.data(),
                                            prepared_.data, mean),
                  SPEC_OK);
        EXPECT_EQ(SpecCalcOutsideIntegral(spectrum.data(), 0, kEnd, &e.outside, prepared_.min,
                                          prepared_.max, mean),
                  SPEC_OK);
        EXPECT_EQ(
            spec_calculate_color_space_values(spectrum.data(), param_->lux_corr_coeff, &e.values),
            SPEC_OK);
        return e;
    }

    // The colour values, best mask and similarity that every successful call reports.
    void expect_classified(const Outputs& out, const Expected& e) const {
        EXPECT_EQ(out.x, e.values.x);
        EXPECT_EQ(out.y, e.values.y);
        EXPECT_EQ(out.duv, e.values.duv);
        EXPECT_EQ(out.valid, e.values.valid);
        EXPECT_EQ(out.cct, e.values.valid == 1 ? e.values.cct : 0.0);
        EXPECT_STREQ(out.type, masks_[e.best].type);
        EXPECT_STREQ(out.name, masks_[e.best].name);
        EXPECT_EQ(out.similarity, 100.0 - (e.outside + e.distances[e.best]));
    }

    std::unique_ptr<spec_param_from_xml_t> param_ = make_param();
    std::vector<spec_light_source_mask_t> masks_;
    PreparedMasks prepared_;
};

// Two masks at distances a < b: the farther one weighs nothing, and the nearer one's
// colour temperature is scaled by w / (w + 1e-6), w = (1 - 1e-6 / ((b - a) + 1e-6))^100.
TEST_F(ClassificationPipeline, TwoMasksWeighTheNearerOne) {
    const auto cool_sample = make_input({1000, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const auto mixed_sample = make_input({600, 400, 0, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        const char* name;
        spec_cct_and_lux_input_t input;
        bool second_is_the_sample;  // mask 1 is the sample's own spectrum, else 6500 K
    } kCases[] = {
        {"sample equal to the second mask", cool_sample, true},
        {"sample between both masks", mixed_sample, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto second = c.second_is_the_sample ? first_401(reconstruct(c.input))
                                                   : planck_spectrum(6500, SPEC_VISIBLE_LEN);
        use_masks(
            {make_mask("Incandescent", "Warm white", 3000, planck_spectrum(3000, SPEC_VISIBLE_LEN)),
             make_mask("Daylight", "Cool white", 6500, second)});
        const Expected e = expected_for(c.input);
        ASSERT_EQ(e.best, 0 + (e.distances[1] < e.distances[0]));

        Outputs out;
        ASSERT_EQ(call(out, c.input).run(), SPEC_OK);
        expect_classified(out, e);

        const double a = e.distances[e.best];
        const double b = e.distances[1 - e.best];
        ASSERT_LT(a, b);
        const double w = std::pow(1.0 - 1e-6 / ((b - a) + 1e-6), 100.0);
        EXPECT_EQ(out.weighted_cct, masks_[e.best].cct * (w / (w + 1e-6)));
        if (c.second_is_the_sample) {
            EXPECT_EQ(e.best, 1);
            EXPECT_EQ(out.similarity, 100.0);  // distance and outside integral exactly 0
        }
    }
}

// One mask, or masks all at the same distance: every normalised distance is exactly 1,
// every weight 0, and the weighted colour temperature 0.0; the first mask is named.
TEST_F(ClassificationPipeline, OneMaskOrEqualDistancesWeighNothing) {
    const auto cool = planck_spectrum(6500, SPEC_VISIBLE_LEN);
    const auto warm = planck_spectrum(3000, SPEC_VISIBLE_LEN);
    struct Case {
        const char* name;
        std::vector<spec_light_source_mask_t> masks;
    } kCases[] = {
        {"single mask", {make_mask("Daylight", "Only", 6500, cool)}},
        {"two masks at one distance",
         {make_mask("Daylight", "First", 6500, cool), make_mask("Daylight", "Second", 5000, cool)}},
        {"three masks at one distance",
         {make_mask("Lamp", "One", 3000, warm), make_mask("Lamp", "Two", 3100, warm),
          make_mask("Lamp", "Three", 3200, warm)}},
    };
    const auto input = make_input({700, 300, 0, 0, 0, 0, 0, 0, 0, 0});
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        use_masks(c.masks);
        const Expected e = expected_for(input);
        ASSERT_EQ(e.best, 0);
        Outputs out;
        ASSERT_EQ(call(out, input).run(), SPEC_OK);
        expect_classified(out, e);
        EXPECT_EQ(out.weighted_cct, 0.0);
        EXPECT_GT(out.similarity, 0.0);
        EXPECT_LT(out.similarity, 100.0);
    }
}

TEST_F(ClassificationPipeline, InvalidColourStillNamesTheBestMask) {
    set_matrix_column(*param_, 2, green_band());
    use_masks({make_mask("Lamp", "Warm", 3000, planck_spectrum(3000, SPEC_VISIBLE_LEN)),
               make_mask("Signal", "Green", 1234, first_401(green_band()))});
    const auto input = make_input({0, 0, 2000, 0, 0, 0, 0, 0, 0, 0});
    const Expected e = expected_for(input);
    ASSERT_EQ(e.values.valid, 0);
    ASSERT_EQ(e.best, 1);

    Outputs out;
    ASSERT_EQ(call(out, input).run(), SPEC_OK);
    expect_classified(out, e);  // x and y written, valid 0, cct 0.0
    EXPECT_EQ(out.cct, 0.0);
    const double w = std::pow(1.0 - 1e-6 / ((e.distances[0] - e.distances[1]) + 1e-6), 100.0);
    EXPECT_EQ(out.weighted_cct, 1234.0 * (w / (w + 1e-6)));
}

TEST_F(ClassificationPipeline, OptionalOutputsMayBeNull) {
    use_masks({make_mask("Lamp", "Warm", 3000, planck_spectrum(3000, SPEC_VISIBLE_LEN)),
               make_mask("Daylight", "Cool", 6500, planck_spectrum(6500, SPEC_VISIBLE_LEN))});
    const auto input = make_input({600, 400, 0, 0, 0, 0, 0, 0, 0, 0});
    Outputs all;
    ASSERT_EQ(call(all, input).run(), SPEC_OK);

    Outputs some;
    Call c = call(some, input);
    c.duv = nullptr;
    c.similarity = nullptr;
    ASSERT_EQ(c.run(), SPEC_OK);
    EXPECT_EQ(some.x, all.x);
    EXPECT_EQ(some.y, all.y);
    EXPECT_EQ(some.valid, all.valid);
    EXPECT_EQ(some.cct, all.cct);
    EXPECT_EQ(some.weighted_cct, all.weighted_cct);
    EXPECT_STREQ(some.type, all.type);
    EXPECT_STREQ(some.name, all.name);
    EXPECT_EQ(some.duv, kUntouched);
    EXPECT_EQ(some.similarity, kUntouched);
}

TEST_F(ClassificationPipeline, TypeAndNameAreAlwaysTerminated) {
    // Texts that fill all 512 bytes without a terminator, as a corrupted record might.
    auto masks = std::vector<spec_light_source_mask_t>{
        make_mask("t", "n", 6500, planck_spectrum(6500, SPEC_VISIBLE_LEN))};
    std::memset(masks[0].type, 'T', SPEC_MASK_TEXT_LEN);
    std::memset(masks[0].name, 'N', SPEC_MASK_TEXT_LEN);
    use_masks(masks);
    Outputs out;
    ASSERT_EQ(call(out, make_input({1000, 0, 0, 0, 0, 0, 0, 0, 0, 0})).run(), SPEC_OK);
    EXPECT_EQ(std::string(out.type), std::string(SPEC_MASK_TEXT_LEN - 1, 'T'));
    EXPECT_EQ(std::string(out.name), std::string(SPEC_MASK_TEXT_LEN - 1, 'N'));

    // A short text is copied with its terminator.
    use_masks({make_mask("Lamp", "A", 3000, planck_spectrum(3000, SPEC_VISIBLE_LEN))});
    Outputs short_out;
    ASSERT_EQ(call(short_out, make_input({1000, 0, 0, 0, 0, 0, 0, 0, 0, 0})).run(), SPEC_OK);
    EXPECT_EQ(std::memcmp(short_out.type, "Lamp", 5), 0);
    EXPECT_EQ(std::memcmp(short_out.name, "A", 2), 0);
}

TEST_F(ClassificationPipeline, AllZeroCountsAreUnusableData) {
    use_masks({make_mask("Lamp", "Warm", 3000, planck_spectrum(3000, SPEC_VISIBLE_LEN))});
    Outputs out;
    EXPECT_EQ(call(out, make_input({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})).run(), SPEC_ERR_DATA);
    EXPECT_TRUE(out.untouched());
}

// The checks this pipeline adds (a mask list present, at most 512 masks) come after the
// steps that fail on their own: a sample that cannot be normalised is reported as such.
TEST_F(ClassificationPipeline, UnusableSampleComesBeforeAMissingMaskList) {
    use_masks({make_mask("Lamp", "Warm", 3000, planck_spectrum(3000, SPEC_VISIBLE_LEN))});
    const auto zero = make_input({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        const char* name;
        std::function<void(Call&)> change;
    } kCases[] = {
        {"null mask list", [](Call& c) { c.masks = nullptr; }},
        {"513 masks", [](Call& c) { c.mask_count = SPEC_MAX_MASKS + 1; }},
        {"null mask list, null prepared data",
         [](Call& c) {
             c.masks = nullptr;
             c.normalizedMaskData = nullptr;
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Outputs out;
        Call args = call(out, zero);
        c.change(args);
        EXPECT_EQ(args.run(), SPEC_ERR_DATA);
        EXPECT_TRUE(out.untouched());
    }
}

TEST_F(ClassificationPipeline, RequiredOutputsAreCheckedBeforeAnything) {
    use_masks({make_mask("Lamp", "Warm", 3000, planck_spectrum(3000, SPEC_VISIBLE_LEN))});
    const auto input = make_input({1000, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        const char* name;
        std::function<void(Call&)> change;
    } kCases[] = {
        {"x", [](Call& c) { c.x = nullptr; }},
        {"y", [](Call& c) { c.y = nullptr; }},
        {"valid", [](Call& c) { c.valid = nullptr; }},
        {"cct", [](Call& c) { c.cct = nullptr; }},
        {"weighted cct", [](Call& c) { c.weighted_cct = nullptr; }},
        {"type", [](Call& c) { c.type = nullptr; }},
        {"name", [](Call& c) { c.name = nullptr; }},
        {"name, with every input null too",
         [](Call& c) {
             Call bare{};
             bare.x = c.x;
             bare.y = c.y;
             bare.valid = c.valid;
             bare.cct = c.cct;
             bare.weighted_cct = c.weighted_cct;
             bare.type = c.type;
             c = bare;
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Outputs out;
        Call args = call(out, input);
        c.change(args);
        hooks::fail_allocation(0);  // restarts the count
        EXPECT_EQ(args.run(), SPEC_ERR_PARAM);
        EXPECT_EQ(hooks::allocation_count(), 0);
        EXPECT_TRUE(out.untouched());
    }
}

TEST_F(ClassificationPipeline, StageRefusalsPassTheirCodeOn) {
    use_masks({make_mask("Lamp", "Warm", 3000, planck_spectrum(3000, SPEC_VISIBLE_LEN))});
    const auto input = make_input({1000, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        const char* name;
        std::function<void(Call&)> change;
    } kCases[] = {
        {"null input", [](Call& c) { c.input = nullptr; }},
        {"null white balance", [](Call& c) { c.white_balance_data = nullptr; }},
        {"null matrix", [](Call& c) { c.calibration_matrix = nullptr; }},
        {"no masks", [](Call& c) { c.mask_count = 0; }},
        {"null mask list", [](Call& c) { c.masks = nullptr; }},
        {"null mask data", [](Call& c) { c.normalizedMaskData = nullptr; }},
        {"null minimum envelope", [](Call& c) { c.normalizedMaskMin = nullptr; }},
        {"null maximum envelope", [](Call& c) { c.normalizedMaskMax = nullptr; }},
        {"null lux coefficients", [](Call& c) { c.lux_corr_coeff = nullptr; }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Outputs out;
        Call args = call(out, input);
        c.change(args);
        EXPECT_EQ(args.run(), SPEC_ERR_PARAM);
        EXPECT_TRUE(out.untouched());
    }
}

// The distance array holds 512 masks; one more is refused before the comparison, with the
// scratch released.
TEST_F(ClassificationPipeline, ScoresAtMost512Masks) {
    std::vector<spec_light_source_mask_t> masks;
    for (int i = 0; i < SPEC_MAX_MASKS; ++i) {
        const double temp_k = 2000.0 + 10.0 * i;
        masks.push_back(make_mask("Lamp", "Lamp " + std::to_string(i), temp_k,
                                  planck_spectrum(temp_k, SPEC_VISIBLE_LEN)));
    }
    use_masks(masks);
    const auto input = make_input({0, 1000, 0, 0, 0, 0, 0, 0, 0, 0});  // 3000 K
    Outputs out;
    ASSERT_EQ(call(out, input).run(), SPEC_OK);
    EXPECT_STREQ(out.name, "Lamp 100");

    masks_.push_back(masks.back());
    Outputs refused;
    Call args = call(refused, input);
    ASSERT_EQ(args.mask_count, 513);
    EXPECT_EQ(args.run(), SPEC_ERR_PARAM);
    EXPECT_TRUE(refused.untouched());
}

TEST_F(ClassificationPipeline, EveryAllocationFailureIsReportedAndReleased) {
    // Channel values, spectrum, the comparison's scratch. Leaks show under LeakSanitizer.
    use_masks({make_mask("Lamp", "Warm", 3000, planck_spectrum(3000, SPEC_VISIBLE_LEN)),
               make_mask("Daylight", "Cool", 6500, planck_spectrum(6500, SPEC_VISIBLE_LEN))});
    const auto input = make_input({600, 400, 0, 0, 0, 0, 0, 0, 0, 0});
    long n = 1;
    for (;; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        Outputs out;
        hooks::fail_allocation(n);
        const int32_t result = call(out, input).run();
        hooks::fail_allocation(0);
        if (result == SPEC_OK) break;
        EXPECT_EQ(result, SPEC_ERR_FAIL);
        EXPECT_TRUE(out.untouched());
        ASSERT_LT(n, 10);
    }
    EXPECT_EQ(n, 4);
}

// End to end: masks made from CIE illuminants, a device whose matrix holds the same
// spectra, and a sample that lights one of them. The classification names that
// illuminant, with a similarity that differs from 100 only by the effect of SPEC_EPS in
// the normalisation: the masks' means are 10 to 100, so 1e-6 shifts their normalised values
// by up to 1e-7 of themselves, and the sample's (200 times brighter) by far less; the
// outside integral, in percent, shows that difference where the named mask is an envelope.
TEST_F(ClassificationPipeline, CieIlluminantsAreRecognised) {
    // Published correlated colour temperatures (data/cie_illuminant_cct.csv).
    struct Source {
        const char* name;
        double cct_k;
    } kSources[] = {{"A", 2856}, {"D65", 6504}, {"F2", 4230}, {"LED-B3", 4103}};
    std::vector<spec_light_source_mask_t> masks;
    for (int p = 0; p < 4; ++p) {
        const auto spectrum = illuminant_spectrum(kSources[p].name, SPEC_SPECTRUM_LEN);
        set_matrix_column(*param_, p, spectrum);
        masks.push_back(
            make_mask("CIE illuminant", kSources[p].name, kSources[p].cct_k, first_401(spectrum)));
    }
    use_masks(masks);

    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(kSources[p].name);
        std::vector<uint32_t> counts(SPEC_CHANNEL_COUNT, 0);
        counts[p] = 50000;  // channel value 200 at gain factor 1
        Outputs out;
        ASSERT_EQ(call(out, make_input(counts)).run(), SPEC_OK);
        EXPECT_STREQ(out.type, "CIE illuminant");
        EXPECT_STREQ(out.name, kSources[p].name);
        EXPECT_NEAR(out.similarity, 100.0, 1e-4);
        EXPECT_EQ(out.valid, 1);
        // One mired low by design. With the offset undone, over 380..780 nm and between
        // Robertson's lines, the CCT lands within a few kelvin of the published figure,
        // which for the fluorescent lamps is itself rounded to 10 K (FL2: 4224 K here).
        EXPECT_NEAR(1.0 / (1.0 / out.cct - 1e-6), kSources[p].cct_k, 8.0);
        // The weights favour the named illuminant: the mix leans towards its temperature.
        for (int q = 0; q < 4; ++q) {
            if (q == p) continue;
            EXPECT_LT(std::fabs(out.weighted_cct - kSources[p].cct_k),
                      std::fabs(out.weighted_cct - kSources[q].cct_k))
                << "against " << kSources[q].name;
        }
    }
}

}  // namespace
