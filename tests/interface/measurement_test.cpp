// The measurement entry point: lazy mask preparation, both pipelines, the packed output
// record, and the log of every failure.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "interface/cct_packing.h"
#include "platform/platform.h"
#include "speclight.h"
#include "support/log_capture.h"
#include "support/param_builder.h"
#include "support/prepared_masks.h"

namespace {

namespace hooks = speclight::platform::testing;
using speclight::interface::pack_cct;
using speclight::test::error_entry;
using speclight::test::LogCapture;
using speclight::test::LogEntry;
using speclight::test::make_input;
using speclight::test::make_mask;
using speclight::test::make_param;
using speclight::test::planck_spectrum;
using speclight::test::PreparedMasks;
using speclight::test::set_matrix_column;

// Compared with the log character for character, so its spelling is part of what is expected.
constexpr const char* kRestart =
    "normalizedMaskData is nullptr, restrat spec_param_init_maskdata.\n";

// A bell curve over wavelength with one element per nm from 380 nm: the peak of 1 is at k = 140
// (520 nm), and 8 nm further, at k = 148, it is about 0.61.
std::vector<double> green_band(int length) {
    std::vector<double> s(static_cast<std::size_t>(length));
    for (int k = 0; k < length; ++k) {
        const double z = (380.0 + k - 520.0) / 8.0;
        s[k] = std::exp(-0.5 * z * z);
    }
    return s;
}

// `s` must hold at least SPEC_VISIBLE_LEN elements, as nothing checks it here.
std::vector<double> first_401(const std::vector<double>& s) {
    return std::vector<double>(s.begin(), s.begin() + SPEC_VISIBLE_LEN);
}

// Comparing the bytes of the floats tells 0.0 from -0.0 and lets a NaN equal itself. Going member
// by member leaves out any padding.
bool same_bits(const spec_cct_and_lux_output_t& a, const spec_cct_and_lux_output_t& b) {
    return std::memcmp(&a.lux, &b.lux, sizeof a.lux) == 0 &&
           std::memcmp(&a.cct, &b.cct, sizeof a.cct) == 0 && a.valid == b.valid;
}

// Sample columns: 0 a 6500 K and 1 a 3000 K radiator, 2 a narrow green band (never a
// valid CCT), 3 a 200000 K radiator (a CCT above 100000 K).
const auto kMixed = make_input({600, 400, 0, 0, 0, 0, 0, 0, 0, 0});
const auto kGreen = make_input({0, 0, 2000, 0, 0, 0, 0, 0, 0, 0});
const auto kVeryHot = make_input({0, 0, 0, 2000, 0, 0, 0, 0, 0, 0});
const auto kDark = make_input({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

class Measurement : public ::testing::Test {
  protected:
    // Tests that spoil the record in a loop call this again by hand, so it has to restore the
    // columns, the masks and the mask count completely.
    void SetUp() override {
        set_matrix_column(*param_, 0, planck_spectrum(6500, SPEC_SPECTRUM_LEN));
        set_matrix_column(*param_, 1, planck_spectrum(3000, SPEC_SPECTRUM_LEN));
        set_matrix_column(*param_, 2, green_band(SPEC_SPECTRUM_LEN));
        set_matrix_column(*param_, 3, planck_spectrum(200000, SPEC_SPECTRUM_LEN));
        use_masks({make_mask("Incandescent", "Warm", 3000, planck_spectrum(3000, SPEC_VISIBLE_LEN)),
                   make_mask("Daylight", "Cool", 6500, planck_spectrum(6500, SPEC_VISIBLE_LEN))});
        // Notes each read with its default, then answers with property_value_ if a test set one.
        // The lambda holds `this`, so TearDown must remove it before the fixture goes away.
        hooks::set_property_source([this](const char* name, int32_t default_value) {
            property_reads_.emplace_back(name, default_value);
            return property_value_ ? *property_value_ : default_value;
        });
    }
    void TearDown() override {
        // The hooks are not part of the fixture, so an armed failure left behind could reach the
        // next test.
        hooks::fail_allocation(0);
        hooks::set_property_source(nullptr);
    }

    // The record points into masks_, so the list, pointer and count are changed together here.
    // Taking the list by value makes use_masks(masks_) work: the argument is a copy made before
    // the old list is replaced.
    void use_masks(std::vector<spec_light_source_mask_t> masks) {
        masks_ = std::move(masks);
        param_->masks = masks_.data();
        param_->mask_count = static_cast<uint32_t>(masks_.size());
    }

    // Passes the addresses of the three service variables, so that the call can fill them when
    // they are null.
    int32_t measure(const spec_cct_and_lux_input_t& input) {
        const int32_t result = CalcAS7341CCTAndLux(&input, &output_, param_.get(), &service_.data,
                                                   &service_.min, &service_.max);
        // Mask data prepared by the call now belongs to the test, as it would to the service.
        if (service_.data != nullptr && service_.count == 0) {
            // Needed only when the call itself made the arrays. A count that is already set stays,
            // so raising mask_count later does not change how many arrays are recorded.
            service_.count = static_cast<uint16_t>(param_->mask_count);
        }
        return result;
    }

    // What the entry point keeps from its two pipelines, run here directly over the mask
    // data the service holds.
    struct Kept {
        // Kept in double; narrowing to float happens only when the expected output is formed.
        double lux = 0.0;
        uint8_t valid = 0;
        double cct = 0.0;
        double weighted_cct = 0.0;
    };
    // Only the lux comes from the first pipeline; its own validity and CCT are dropped in favour
    // of those of the second. The mask data must be prepared before the call, and the record must
    // still hold its real mask count.
    Kept pipelines(const spec_cct_and_lux_input_t& input) const {
        const spec_param_from_xml_t& p = *param_;
        Kept k;
        uint8_t lux_valid = 0;
        double lux_cct = 0.0;
        EXPECT_EQ(spec_calculate_cct_ev(&input, &p, p.white_balance_data, p.lux_corr_coeff, 0,
                                        p.a_gain, p.spec_value_scaling, p.x_talk_nir_clear_to_fx,
                                        p.calibration_matrix, &lux_valid, &lux_cct, &k.lux),
                  SPEC_OK);
        double x = 0.0;
        double y = 0.0;
        char type[SPEC_MASK_TEXT_LEN];
        char name[SPEC_MASK_TEXT_LEN];
        EXPECT_EQ(spec_find_mask_and_calc_cct(
                      &input, &p, p.white_balance_data, p.lux_corr_coeff, 0, p.a_gain,
                      p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.masks,
                      static_cast<uint16_t>(p.mask_count), p.calibration_matrix, &x, &y, nullptr,
                      &k.valid, &k.cct, &k.weighted_cct, type, name, nullptr, service_.min,
                      service_.max, service_.data),
                  SPEC_OK);
        return k;
    }

    // The packing written out: floor of the weighted CCT and the CCT over 100000, each
    // narrowed to float, added in float.
    static float packed(const Kept& k) {
        return static_cast<float>(std::floor(k.weighted_cct)) +
               static_cast<float>(k.cct / 100000.0);
    }

    // Exact equality is possible because the expected values are narrowed in the same steps as the
    // output.
    void expect_output(const Kept& k) const {
        EXPECT_EQ(output_.lux, static_cast<float>(k.lux));
        EXPECT_EQ(output_.valid, k.valid);
        EXPECT_EQ(output_.cct, packed(k));
    }

    void expect_output_untouched() const { EXPECT_TRUE(same_bits(output_, kOutputBefore)); }

    // A different value in each field, with a `valid` that is neither 0 nor 1, so that a stray
    // write shows.
    static constexpr spec_cct_and_lux_output_t kOutputBefore = {-1.5f, -2.5f, 9};

    std::unique_ptr<spec_param_from_xml_t> param_ = make_param();
    std::vector<spec_light_source_mask_t> masks_;
    PreparedMasks service_;  // the service's three variables, null until prepared
    spec_cct_and_lux_output_t output_ = kOutputBefore;
    LogCapture log_;
    std::vector<std::pair<std::string, int32_t>> property_reads_;
    // Empty stands for a property that is not set: the reader gets its own default back.
    std::optional<int32_t> property_value_;
};

TEST_F(Measurement, NullRecordsAreLoggedWithTheirAddresses) {
    const auto input = kMixed;
    spec_cct_and_lux_output_t output = kOutputBefore;
    struct Case {
        const char* name;
        const spec_cct_and_lux_input_t* input;
        spec_cct_and_lux_output_t* output;
        const spec_param_from_xml_t* param;
    } kCases[] = {
        {"null input", nullptr, &output, param_.get()},
        {"null output", &input, nullptr, param_.get()},
        {"null parameters", &input, &output, nullptr},
        {"all null", nullptr, nullptr, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        property_reads_.clear();
        hooks::fail_allocation(0);  // restarts the count
        EXPECT_EQ(CalcAS7341CCTAndLux(c.input, c.output, c.param, &service_.data, &service_.min,
                                      &service_.max),
                  SPEC_ERR_FAIL);
        char text[256];
        // Formatted at run time because the addresses change between runs and the text for a null
        // pointer depends on the C library.
        std::snprintf(text, sizeof text,
                      "cctAndLuxInput or cctAndLuxOutput or paramFromXml is null:%p, %p, %p\n",
                      static_cast<const void*>(c.input), static_cast<const void*>(c.output),
                      static_cast<const void*>(c.param));
        EXPECT_EQ(log_.entries(), std::vector<LogEntry>{error_entry(text)});
        // Nothing else happens: no preparation, no property read.
        EXPECT_EQ(service_.data, nullptr);
        EXPECT_EQ(hooks::allocation_count(), 0);
        EXPECT_TRUE(property_reads_.empty());
        EXPECT_TRUE(same_bits(output, kOutputBefore));
    }
}

TEST_F(Measurement, AbsentMaskDataIsPreparedAndTheSameCallMeasures) {
    ASSERT_EQ(measure(kMixed), SPEC_OK);
    // The call succeeds and still leaves one error entry, which announces the preparation.
    EXPECT_EQ(log_.entries(), std::vector<LogEntry>{error_entry(kRestart)});
    ASSERT_NE(service_.data, nullptr);
    ASSERT_NE(service_.min, nullptr);
    ASSERT_NE(service_.max, nullptr);

    // The variables hold what a preparation of the record's masks gives.
    PreparedMasks reference;
    // A separate preparation from the same masks. Both follow the same arithmetic, so the arrays
    // are compared byte for byte without a tolerance.
    ASSERT_EQ(reference.prepare(masks_), SPEC_OK);
    const auto bytes = sizeof(double) * SPEC_VISIBLE_LEN;
    EXPECT_EQ(std::memcmp(service_.min, reference.min, bytes), 0);
    EXPECT_EQ(std::memcmp(service_.max, reference.max, bytes), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(std::memcmp(service_.data[i], reference.data[i], bytes), 0) << "mask " << i;
    }
    expect_output(pipelines(kMixed));

    // The next measurement finds the data and prepares nothing.
    double** const data = service_.data;
    // Clearing the log and resetting the output make sure that what is checked below comes from
    // the second call. The unchanged pointer then shows that the arrays were reused.
    log_.clear();
    output_ = kOutputBefore;
    ASSERT_EQ(measure(kMixed), SPEC_OK);
    EXPECT_TRUE(log_.entries().empty());
    EXPECT_EQ(service_.data, data);
    expect_output(pipelines(kMixed));
}

TEST_F(Measurement, FailedPreparationIsLoggedAndLeavesTheVariablesNull) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // The full sequence in order: the restart notice first, then an inner message where there
        // is one, then the code of the preparation.
        std::vector<LogEntry> log;
    } kCases[] = {
        {"no masks",
         [this] { param_->mask_count = 0; },
         {error_entry(kRestart), error_entry("Error on InitData -1\n")}},
        {"a mask without light",
         [this] { std::memset(masks_[1].spectrum, 0, sizeof masks_[1].spectrum); },
         {error_entry(kRestart), error_entry("Error on initMaskData -3\n"),
          error_entry("Error on InitData -3\n")}},
        {"no memory for the first envelope",
         [] { hooks::fail_allocation(1); },
         {error_entry(kRestart), error_entry("normalizedMaskData is already empty.\n"),
          error_entry("Error on InitData -1\n")}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous row, for example its mask count of 0 or its blackened second mask.
        SetUp();
        log_.clear();
        c.arrange();
        EXPECT_EQ(measure(kMixed), SPEC_ERR_FAIL);
        hooks::fail_allocation(0);
        EXPECT_EQ(log_.entries(), c.log);
        // All three must be null even when the failure comes partway, since a later call decides
        // from them whether to prepare again.
        EXPECT_EQ(service_.data, nullptr);
        EXPECT_EQ(service_.min, nullptr);
        EXPECT_EQ(service_.max, nullptr);
        expect_output_untouched();
    }
}

TEST_F(Measurement, PipelineFailuresAreLoggedWithTheirCode) {
    struct Case {
        const char* name;
        spec_cct_and_lux_input_t input;
        std::function<void()> arrange;
        const char* message;
    } kCases[] = {
        {"all counts zero", kDark, [] {}, "Error on spec_calculate_cct_ev: -2\n"},
        {"more masks than the classification scores", kMixed,
         [this] { param_->mask_count = SPEC_MAX_MASKS + 1; },
         "Error on spec_find_mask_and_calc_cct: -2\n"},
        // 65536 masks are 0 once cut to 16 bits.
        {"mask count of 65536", kMixed, [this] { param_->mask_count = 65536; },
         "Error on spec_find_mask_and_calc_cct: -2\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Prepared from the intact masks before the row changes the record. The call then skips
        // preparation and reaches the pipelines with the bad count.
        ASSERT_EQ(service_.prepare(masks_), SPEC_OK);
        log_.clear();
        output_ = kOutputBefore;
        c.arrange();
        EXPECT_EQ(measure(c.input), SPEC_ERR_FAIL);
        hooks::fail_allocation(0);
        EXPECT_EQ(log_.entries(), std::vector<LogEntry>{error_entry(c.message)});
        expect_output_untouched();
    }
}

// The classification's refusals keep its order: a spectrum whose mean over 380..750 nm is
// not positive is reported as such (-3) before a missing mask list or too many masks.
TEST_F(Measurement, UnusableSpectrumComesBeforeAMissingMaskList) {
    // Column 4: light between 450 and 650 nm, where the colour-matching functions are
    // large, and a deep negative between 700 and 750 nm, where they are nearly 0: positive
    // tristimulus values (the CCT and lux stage succeeds) and a negative mean.
    std::vector<double> column(SPEC_SPECTRUM_LEN, 0.0);
    // Index k stands for 380 + k nm. The 201 samples of 1 add up to 201 and the 51 samples of -10
    // from 700 to 750 nm to -510, so the sum over the range is -309 and the mean is negative.
    for (int k = 70; k <= 270; ++k) column[k] = 1.0;
    for (int k = 320; k <= SPEC_MASK_RANGE_END; ++k) column[k] = -10.0;
    set_matrix_column(*param_, 4, column);
    const auto input = make_input({0, 0, 0, 0, 1000, 0, 0, 0, 0, 0});
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } kCases[] = {
        {"masks present", [] {}},
        {"null mask list", [this] { param_->masks = nullptr; }},
        {"more masks than the classification scores",
         [this] { param_->mask_count = SPEC_MAX_MASKS + 1; }},
    };
    // Once is enough: the rows change only the record's pointer and count, not the prepared
    // arrays.
    ASSERT_EQ(service_.prepare(masks_), SPEC_OK);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Restores the pointer and the count that the previous row may have changed.
        use_masks(masks_);
        log_.clear();
        c.arrange();
        EXPECT_EQ(measure(input), SPEC_ERR_FAIL);
        // The same code for every row, although two of them also have a bad mask list or count.
        EXPECT_EQ(log_.entries(),
                  std::vector<LogEntry>{error_entry("Error on spec_find_mask_and_calc_cct: -3\n")});
        expect_output_untouched();
    }
}

// With the mask data prepared, a measurement keeps all of its scratch on its own stack: it
// cannot run out of memory, and costs the service's heap nothing per sample.
TEST_F(Measurement, PreparedMeasurementTakesNothingFromTheHeap) {
    ASSERT_EQ(service_.prepare(masks_), SPEC_OK);
    // Arms the very first allocation to fail, so even a single one would show.
    hooks::fail_allocation(1);
    EXPECT_EQ(measure(kMixed), SPEC_OK);
    // Read before the hook is reset, because fail_allocation(0) restarts the count.
    EXPECT_EQ(hooks::allocation_count(), 0);
    hooks::fail_allocation(0);
    EXPECT_TRUE(log_.entries().empty());
}

TEST_F(Measurement, OutputPacksTheWeightedAndTheMeasuredCct) {
    ASSERT_EQ(service_.prepare(masks_), SPEC_OK);
    const Kept k = pipelines(kMixed);
    // With a valid CCT and a weighted CCT above 1000, both parts of the packed value are present
    // and the checks below cannot pass on zeros.
    ASSERT_EQ(k.valid, 1);
    ASSERT_GT(k.weighted_cct, 1000.0);
    ASSERT_EQ(measure(kMixed), SPEC_OK);
    EXPECT_TRUE(log_.entries().empty());
    expect_output(k);
    EXPECT_EQ(std::floor(output_.cct), std::floor(k.weighted_cct));
    // For a whole number between 4096 and 8192 neighbouring floats are 1/2048 apart, about 49 K
    // once multiplied by 100000, so the measured CCT comes back only to within that step.
    EXPECT_NEAR((output_.cct - std::floor(output_.cct)) * 100000.0, k.cct, 50.0);
}

TEST_F(Measurement, InvalidCctPacksOnlyTheWholeNumber) {
    // The second mask has the shape of the green column itself, so the classification yields a
    // weighted CCT even though the light has no valid CCT of its own.
    use_masks({make_mask("Incandescent", "Warm", 3000, planck_spectrum(3000, SPEC_VISIBLE_LEN)),
               make_mask("Signal", "Green", 1234, first_401(green_band(SPEC_SPECTRUM_LEN)))});
    ASSERT_EQ(service_.prepare(masks_), SPEC_OK);
    const Kept k = pipelines(kGreen);
    ASSERT_GT(k.weighted_cct, 1000.0);
    ASSERT_EQ(measure(kGreen), SPEC_OK);
    EXPECT_EQ(output_.valid, 0);
    // No fraction is added: the measured CCT must contribute exactly 0 when it is not valid.
    EXPECT_EQ(output_.cct, static_cast<float>(std::floor(k.weighted_cct)));
    expect_output(k);
}

TEST_F(Measurement, SingleMaskPacksOnlyTheMeasuredCct) {
    use_masks({make_mask("Daylight", "Cool", 6500, planck_spectrum(6500, SPEC_VISIBLE_LEN))});
    struct Case {
        const char* name;
        spec_cct_and_lux_input_t input;
        // About 166667 K divided by 100000 is 1.67, which leaves 1 after floor(); a CCT below
        // 100000 K leaves 0.
        float whole;  // what the fraction adds to 0
    } kCases[] = {
        {"ordinary CCT", kMixed, 0.0f},
        // 200000 K is 5 mired; one mired low makes about 166667 K.
        {"CCT of 100000 K or more spills into the whole number", kVeryHot, 1.0f},
    };
    // Comes after use_masks, so that the prepared arrays belong to the single mask.
    ASSERT_EQ(service_.prepare(masks_), SPEC_OK);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Kept k = pipelines(c.input);
        ASSERT_EQ(k.valid, 1);
        EXPECT_EQ(k.weighted_cct, 0.0);
        ASSERT_EQ(measure(c.input), SPEC_OK);
        // The weighted part is 0, so the float is the quotient alone and can be compared exactly.
        EXPECT_EQ(output_.cct, static_cast<float>(k.cct / 100000.0));
        EXPECT_EQ(std::floor(output_.cct), c.whole);
        expect_output(k);
    }
}

TEST_F(Measurement, MaskCountIsCutTo16Bits) {
    ASSERT_EQ(service_.prepare(masks_), SPEC_OK);
    // The expected values are taken while the record still holds its true count of 2.
    const Kept k = pipelines(kMixed);
    // 65538 keeps only 2 in its low 16 bits, the number of masks that SetUp installs. The data is
    // already prepared, so the large count is not used to prepare anything.
    param_->mask_count = 65536 + 2;
    ASSERT_EQ(measure(kMixed), SPEC_OK);
    expect_output(k);
}

TEST_F(Measurement, PropertyIsReadOnceAndChangesNothing) {
    ASSERT_EQ(service_.prepare(masks_), SPEC_OK);
    ASSERT_EQ(measure(kMixed), SPEC_OK);
    // The result with the property unset serves as the reference for every value tried below.
    const spec_cct_and_lux_output_t unset = output_;
    EXPECT_EQ(property_reads_, (std::vector<std::pair<std::string, int32_t>>{
                                   {"persist.vendor.colorsensorhal.loglevel", 2}}));
    // Covers both ends of the range, a negative value, zero, the default of 2 and one above it.
    for (const int32_t value : {INT32_MIN, -1, 0, 2, 6, INT32_MAX}) {
        SCOPED_TRACE(value);
        property_value_ = value;
        output_ = kOutputBefore;
        ASSERT_EQ(measure(kMixed), SPEC_OK);
        EXPECT_TRUE(same_bits(output_, unset));
    }
    // One read from the first measurement and one from each of the six values.
    EXPECT_EQ(property_reads_.size(), 7u);
    EXPECT_TRUE(log_.entries().empty());
}

// Calls the packing directly with chosen numbers, so a failure here points at the arithmetic and
// not at the pipelines.
TEST(CctPacking, WholeKelvinsOfTheWeightedCctPlusTheMeasuredCctOver100000) {
    struct Case {
        const char* name;
        double weighted_cct;
        double measured_cct;
        float packed;
    } kCases[] = {
        // 4987 + 0.050123 rounds to the float 4987 + 103 / 2048.
        {"typical", 4987.6, 5012.3, 4987.05029296875f},
        {"measured CCT not valid", 4987.6, 0.0, 4987.0f},
        {"no weighted CCT", 0.0, 5012.3, static_cast<float>(5012.3 / 100000.0)},
        // 123456 K adds 1.23456: the whole number grows by one.
        {"measured CCT above 100000 K", 4987.6, 123456.0,
         4987.0f + static_cast<float>(123456.0 / 100000.0)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pack_cct(c.weighted_cct, c.measured_cct), c.packed);
    }
    // Widening a float to double is exact, so this pins the very value stored: 4987 + 103 / 2048.
    EXPECT_EQ(static_cast<double>(pack_cct(4987.6, 5012.3)), 4987.05029296875);
    // 4987 + 1.23456 is about 4988.23, so from 100000 K on the whole number no longer equals the
    // weighted CCT.
    EXPECT_EQ(std::floor(pack_cct(4987.6, 123456.0)), 4988.0f);
}

}  // namespace
