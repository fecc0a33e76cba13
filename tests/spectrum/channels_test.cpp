// Gain normalisation of counts and removal of the near-infrared crosstalk.
#include <gtest/gtest.h>

#include <array>

#include "speclight.h"
#include "support/param_builder.h"

namespace {

using Values = std::array<double, SPEC_CHANNEL_COUNT>;
using Map = std::array<int32_t, SPEC_CHANNEL_COUNT>;

// Has to equal the offset that the library adds to its denominators, since most expectations below
// compare doubles exactly.
constexpr double kEps = 1e-6;
// The index is a position in the value arrays and the entry is the identity found there. Identity
// 8 is NIR and 9 is Clear; anything else is treated as visible.
constexpr Map kIdentityMap = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// ---- gain factor ---------------------------------------------------------------------

TEST(GainValue, IsHalfOfTwoToTheLowFiveBitsOfTheCode) {
    struct Case {
        const char* name;
        uint8_t code;
        double factor;
    } kCases[] = {
        {"code 0", 0, 0.5},
        {"code 1", 1, 1.0},
        {"code 9", 9, 256.0},
        {"code 10 (the sensor's highest)", 10, 512.0},
        {"code 30", 30, 536870912.0},  // 2^29
        // Two to the 31st does not fit a signed 32-bit intermediate; the doubling goes on.
        {"code 31", 31, 1073741824.0},  // 2^30
        {"code 32 wraps to 0", 32, 0.5},
        {"code 33 is code 1", 33, 1.0},
        {"code 63", 63, 1073741824.0},
        {"code 255", 255, 1073741824.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Exact comparison is right here because every expected factor is a power of two, which a
        // double holds without rounding.
        EXPECT_EQ(spec_calculate_gain_value(c.code), c.factor);
    }
}

TEST(GainValue, IsPositiveForEveryCode) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int code = 0; code <= 255; ++code) {
        SCOPED_TRACE(code);
        EXPECT_GT(spec_calculate_gain_value(static_cast<uint8_t>(code)), 0.0);
    }
}

// ---- basic values --------------------------------------------------------------------

TEST(BasicValues, DivideEachCountByTheGainTimes250PlusEps) {
    const auto input = speclight::test::make_input(
        {250, 0, 1, 4294967295u, 1000, 65535, 123456789, 7, 250000, 2147483648u});
    struct Case {
        const char* name;
        uint8_t code;
        double factor;  // 2^code / 2, written out
    } kCases[] = {{"gain code 0", 0, 0.5}, {"gain code 1", 1, 1.0}, {"gain code 10", 10, 512.0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Values values;
        // No expected value is negative, so a slot that the call fails to write still holds -7 and
        // shows up as a mismatch.
        values.fill(-7.0);
        ASSERT_EQ(spec_calculate_basic_values(&input, 0, c.code, values.data()), SPEC_OK);
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            SCOPED_TRACE(i);
            // Counts are unsigned: 4294967295 and 2^31 stay positive.
            const double count = static_cast<double>(input.counts[i]);
            // Written with the same operations as the calculation it checks, so that rounding
            // agrees and the comparison can be exact.
            EXPECT_EQ(values[i], count / (c.factor * 250.0 + kEps));
        }
    }
}

TEST(BasicValues, CountOf250AtGainCode1IsJustBelowOne) {
    const auto input =
        speclight::test::make_input({250, 250, 250, 250, 250, 250, 250, 250, 250, 4294967295u});
    Values values{};
    ASSERT_EQ(spec_calculate_basic_values(&input, 0, 1, values.data()), SPEC_OK);
    EXPECT_LT(values[0], 1.0);
    EXPECT_NEAR(values[0], 1.0 - 4e-9, 1e-15);   // 250 / 250.000001
    // Without the offset the quotient would be about 17179869.18. The relative shift of 4e-9 seen
    // above amounts to roughly 0.07 at this size, well outside the tolerance.
    EXPECT_NEAR(values[9], 17179869.111, 1e-3);  // 4294967295 / 250.000001
}

// The second argument is varied while the gain code stays at 4. Results must be identical because
// the factor comes from the code alone.
TEST(BasicValues, IgnoreTheGainWord) {
    const auto input = speclight::test::make_input({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    Values reference{};
    ASSERT_EQ(spec_calculate_basic_values(&input, 0, 4, reference.data()), SPEC_OK);
    for (uint32_t gain : {1u, 512u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(gain);
        Values values{};
        ASSERT_EQ(spec_calculate_basic_values(&input, gain, 4, values.data()), SPEC_OK);
        EXPECT_EQ(values, reference);
    }
}

TEST(BasicValues, RejectNullPointersWithoutWriting) {
    const auto input = speclight::test::make_input({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    Values values;
    values.fill(-7.0);
    // The output buffer is valid in this call, so the loop below can prove that nothing was stored
    // before the refusal.
    EXPECT_EQ(spec_calculate_basic_values(nullptr, 0, 1, values.data()), SPEC_ERR_PARAM);
    for (double v : values) EXPECT_EQ(v, -7.0);
    EXPECT_EQ(spec_calculate_basic_values(&input, 0, 1, nullptr), SPEC_ERR_PARAM);
}

// ---- crosstalk correction ------------------------------------------------------------

// The correction written out step by step, with the Clear and NIR positions given rather
// than searched, so that the search is checked separately.
Values expected_crosstalk(const Values& b, const Values& s, const Values& k, const Map& id,
                          int clear, int nir) {
    const auto visible = [&](int i) { return id[i] != 8 && id[i] != 9; };
    double a = 0.0;
    // Adds from position 0 upwards, because another order could round differently and the results
    // are compared exactly.
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        if (visible(i)) a = a + b[i] / (s[i] + kEps);
    }
    const double t = b[clear] / (s[clear] + kEps);
    // The quotient is kept although it nearly cancels t. With Clear at 0 it makes the excess 0,
    // where a plain t - a would give -a.
    const double e = t * ((t - a) / (t + kEps));
    const double r = (b[nir] / (b[clear] + kEps)) * 0.15;
    // Starting from a copy lets the NIR and Clear positions pass through unchanged, including
    // duplicates that were not chosen as the clear or nir position.
    Values out = b;
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        if (visible(i)) out[i] = b[i] - r * (e * k[i]);
    }
    return out;
}

// The scaling and coefficient arrays have no initial contents, so a test must fill both before it
// calls correct(). The channel map is handled by correct() itself.
class Crosstalk : public ::testing::Test {
  protected:
    // Runs the correction with `map` on a copy of `values`.
    Values correct(const Map& map, Values values) {
        // All ten identities are rewritten on every call, so a test can go through several maps
        // with the same parameter record and carry nothing over.
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) param_->channel_config[i] = map[i];
        // EXPECT is used because ASSERT returns without a value, which does not compile in a
        // function that returns Values.
        EXPECT_EQ(spec_scale_basic_values(param_.get(), scaling_.data(), coefficients_.data(),
                                          values.data()),
                  SPEC_OK);
        return values;
    }

    std::unique_ptr<spec_param_from_xml_t> param_ = speclight::test::make_param();
    Values scaling_;
    Values coefficients_;
};

// Traced without the offsets: the visible sum is 8 and Clear is 10, so the excess is 2. The ratio
// is 2 / 10 * 0.15 = 0.03, and each visible value drops by 0.06 to 0.94. The offsets add the
// remaining 0.00000007.
TEST_F(Crosstalk, WorkedExampleLowersTheVisibleValues) {
    scaling_.fill(1.0);
    coefficients_.fill(1.0);
    const Values b = {1, 1, 1, 1, 1, 1, 1, 1, 2, 10};
    const Values out = correct(kIdentityMap, b);

    const Values expected = expected_crosstalk(b, scaling_, coefficients_, kIdentityMap, 9, 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i], expected[i]);
        EXPECT_NEAR(out[i], 0.94000007, 5e-9);
    }
    EXPECT_EQ(out[8], 2.0);
    EXPECT_EQ(out[9], 10.0);
}

// Here Clear is 5 against a visible sum of 8, so the excess is -3. The ratio is 2 / 5 * 0.15 =
// 0.06, and subtracting 0.06 * -3 lifts each visible value from 1 to about 1.18.
TEST_F(Crosstalk, NegativeClearExcessRaisesTheVisibleValues) {
    scaling_.fill(1.0);
    coefficients_.fill(1.0);
    const Values b = {1, 1, 1, 1, 1, 1, 1, 1, 2, 5};
    const Values out = correct(kIdentityMap, b);

    const double t = 5.0 / (1.0 + kEps);
    const double a = 8.0 / (1.0 + kEps);
    EXPECT_NEAR(t * ((t - a) / (t + kEps)), -3.0, 5e-6);  // the Clear excess
    const Values expected = expected_crosstalk(b, scaling_, coefficients_, kIdentityMap, 9, 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i], expected[i]);
        EXPECT_NEAR(out[i], 1.18, 5e-3);
    }
    EXPECT_EQ(out[8], 2.0);
    EXPECT_EQ(out[9], 5.0);
}

// The two zeros act through different factors. NIR 0 makes the ratio 0. Clear 0 makes the ratio
// huge, 5 / 0.000001 * 0.15 = 750000, but the excess is then 0 and cancels it.
TEST_F(Crosstalk, ZeroClearOrZeroNirLeavesEveryValueUnchanged) {
    scaling_ = {0.5, 0.8, 1.1, 1.4, 1.7, 2.0, 2.3, 2.6, 2.9, 3.2};
    coefficients_ = {0.11, -0.2, 0.3, 0.7, 1.3, 2.1, 0.05, 0.9, 4.0, 5.0};
    struct Case {
        const char* name;
        Values b;
    } kCases[] = {
        {"Clear 0", {3, 1, 4, 1, 5, 9, 2, 6, 5, 0}},
        {"NIR 0", {3, 1, 4, 1, 5, 9, 2, 6, 0, 35}},
        {"both 0", {3, 1, 4, 1, 5, 9, 2, 6, 0, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(correct(kIdentityMap, c.b), c.b);
    }
}

TEST_F(Crosstalk, FindsClearAndNirAtTheHighestPositionFromOneWithZeroAsFallback) {
    // Every position holds a different value, scaling and coefficient, so taking the wrong
    // Clear or NIR position, or correcting a non-visible one, changes the result.
    scaling_ = {0.5, 0.8, 1.1, 1.4, 1.7, 2.0, 2.3, 2.6, 2.9, 3.2};
    coefficients_ = {0.11, 0.2, 0.3, 0.7, 1.3, 2.1, 0.05, 0.9, 0.4, 0.6};
    const Values b = {1.5, 2.25, 0.75, 3.0, 1.25, 0.5, 2.75, 1.75, 4.5, 12.0};
    // The clear and nir fields are the positions that the search should arrive at, worked out by
    // hand from the map. They are positions, not identities.
    struct Case {
        const char* name;
        Map map;
        int clear;
        int nir;
    } kCases[] = {
        {"identity map", kIdentityMap, 9, 8},
        {"NIR only at position 0, Clear at 1", {8, 9, 0, 1, 2, 3, 4, 5, 6, 7}, 1, 0},
        {"Clear only at position 0 falls back to 0", {9, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, 9},
        {"Clear at 3 and 7 uses 7", {0, 1, 2, 9, 3, 4, 5, 9, 6, 8}, 7, 9},
        {"Clear at 0 and 4 uses 4", {9, 0, 1, 2, 9, 3, 4, 5, 6, 8}, 4, 9},
        {"no NIR uses position 0, whatever is there", {0, 1, 2, 3, 4, 5, 6, 7, 7, 9}, 9, 0},
        {"NIR at 2 and 5 uses 5", {0, 1, 8, 2, 3, 8, 4, 5, 6, 9}, 9, 5},
        {"neither NIR nor Clear", {0, 1, 2, 3, 4, 5, 6, 7, 0, 1}, 0, 0},
        {"unknown identities count as visible", {0, 1, 2, 3, -1, 5, 42, 7, 8, 9}, 9, 8},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Values expected =
            expected_crosstalk(b, scaling_, coefficients_, c.map, c.clear, c.nir);
        const Values out = correct(c.map, b);
        EXPECT_EQ(out, expected);
        // Checks the untouched positions against the input itself, independently of the helper.
        // With Clear at 3 and 7, position 3 loses the search but must still be left uncorrected.
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            if (c.map[i] == 8 || c.map[i] == 9) {
                EXPECT_EQ(out[i], b[i]) << "position " << i;
            }
        }
    }
}

TEST_F(Crosstalk, ResultsAreNotClamped) {
    scaling_.fill(1.0);
    coefficients_.fill(20.0);  // 1 - 0.03 * (2 * 20) < 0
    // With an excess of about 2 and a ratio of about 0.03, a coefficient of 20 takes 1.2 away from
    // 1, leaving about -0.2.
    const Values out = correct(kIdentityMap, {1, 1, 1, 1, 1, 1, 1, 1, 2, 10});
    for (int i = 0; i < 8; ++i) EXPECT_LT(out[i], 0.0);
}

TEST_F(Crosstalk, RejectsNullPointersWithoutWriting) {
    scaling_.fill(1.0);
    coefficients_.fill(1.0);
    Values values = {1, 1, 1, 1, 1, 1, 1, 1, 2, 10};
    const Values before = values;
    EXPECT_EQ(
        spec_scale_basic_values(nullptr, scaling_.data(), coefficients_.data(), values.data()),
        SPEC_ERR_PARAM);
    EXPECT_EQ(spec_scale_basic_values(param_.get(), nullptr, coefficients_.data(), values.data()),
              SPEC_ERR_PARAM);
    EXPECT_EQ(spec_scale_basic_values(param_.get(), scaling_.data(), nullptr, values.data()),
              SPEC_ERR_PARAM);
    // Covers the three refusals above, which all received a usable values array. The last call
    // gets none, so its return code is all there is to check.
    EXPECT_EQ(values, before);
    EXPECT_EQ(spec_scale_basic_values(param_.get(), scaling_.data(), coefficients_.data(), nullptr),
              SPEC_ERR_PARAM);
}

}  // namespace
