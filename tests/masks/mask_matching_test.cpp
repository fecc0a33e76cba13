/*
 * Checks the mask-matching functions against references written out from their definitions. The
 * fixture turns a set of masks into prepared differences and a minimum/maximum band, then hands
 * these arrays with a 621-point spectrum to the comparison, the outside integral and the combined
 * search. Results go to fixture fields that reset_outputs() fills with sentinels, so a refused
 * call can be shown to have written nothing; it has to run before such a check. Doubles are mostly
 * compared for exact equality, so the references must round as the library does. Allocation hooks
 * make the scratch buffer fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/platform.h"
#include "speclight.h"
#include "support/prepared_masks.h"

namespace {

using speclight::test::make_mask;
using speclight::test::planck_spectrum;
namespace hooks = speclight::platform::testing;

// As a point index it is included, as a difference index it is not: points 0..370 are 371 values,
// but they have 370 differences, j = 0..369.
constexpr uint16_t kEnd = SPEC_MASK_RANGE_END;  // 370
constexpr double kUntouched = -777.0;
constexpr uint16_t kIndexUntouched = 999;

// `period` divides the index inside the sine, so one wave spans 2 pi x period points, about 145
// for 23. With depth 0.6 the values stay within 0.4..1.6, so the mean is positive.
std::vector<double> wavy(double period, double depth) {
    std::vector<double> s(SPEC_VISIBLE_LEN);
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) s[k] = 1.0 + depth * std::sin(k / period);
    return s;
}

// The measured differences from their definition: value at j minus value at j + 1, over
// (mean + 1e-6), for j in [start, end).
std::vector<double> measured_differences(const std::vector<double>& spectrum, double mean,
                                         int start, int end) {
    // Entries keep their absolute index and are zero outside the range, so the result can be
    // passed next to a prepared mask with the same start and end.
    std::vector<double> m(SPEC_VISIBLE_LEN, 0.0);
    for (int j = start; j < end; ++j) m[j] = (spectrum[j] - spectrum[j + 1]) / (mean + 1e-6);
    return m;
}

// A mask distance from its definition: the absolute differences added upward, over
// (end - start + 1) x 100 + 1e-6.
double reference_distance(const std::vector<double>& m, const double* mask, int start, int end) {
    // The terms are added in rising j because the tests compare for equality. For 10..200 there
    // are 190 terms but 191 points, so the divisor is 19100.000001.
    double sum = 0.0;
    for (int j = start; j < end; ++j) sum += std::fabs(m[j] - mask[j]);
    return sum / ((end - start + 1) * 100.0 + 1e-6);
}

// Point 370 is included, hence 371 values. FindMaskScoresTheBestMaskAndTheExcursion needs this
// mean to agree exactly with the search's own, so the order of addition matters here too.
double mean_0_370(const std::vector<double>& spectrum) {
    double sum = 0.0;
    for (int j = 0; j <= kEnd; ++j) sum += spectrum[j];
    return sum / 371.0;
}

// Prepared mask data in test-owned arrays, and a spectrum built from a mask.
class MaskMatching : public ::testing::Test {
  protected:
    void SetUp() override {
        prepare({make_mask("Incandescent", "Warm", 3000, planck_spectrum(3000, SPEC_VISIBLE_LEN)),
                 make_mask("Daylight", "Cool", 6500, planck_spectrum(6500, SPEC_VISIBLE_LEN)),
                 make_mask("Fluorescent", "Wavy", 4000, wavy(23.0, 0.6))});
    }
    // A test may end with a failing allocation still armed, as
    // ComparisonScratchFailureWritesNothing does; this keeps it from reaching the next test.
    void TearDown() override { hooks::fail_allocation(0); }

    // Replaces the whole mask set and may be called again inside a test. The masks are stored
    // first because count() reads them, and the pointers are rebuilt after the arrays, whose
    // buffers may change when they are reassigned. The outputs are not resized: reset_outputs()
    // has to follow when the number of masks changes.
    void prepare(std::vector<spec_light_source_mask_t> masks) {
        masks_ = std::move(masks);
        min_.assign(SPEC_VISIBLE_LEN, 0.0);
        max_.assign(SPEC_VISIBLE_LEN, 0.0);
        arrays_.assign(masks_.size(), std::vector<double>(SPEC_VISIBLE_LEN));
        data_.clear();
        for (auto& a : arrays_) data_.push_back(a.data());
        ASSERT_EQ(
            SpecParamInitMaskdata(masks_.data(), count(), min_.data(), max_.data(), data_.data()),
            SPEC_OK);
    }
    uint16_t count() const { return static_cast<uint16_t>(masks_.size()); }

    // A 621-point spectrum whose entries 0..400 are mask k's and the rest arbitrary.
    std::vector<double> spectrum_of_mask(std::size_t k, double scale = 1.0) const {
        std::vector<double> s(SPEC_SPECTRUM_LEN, 9.0);
        for (int j = 0; j < SPEC_VISIBLE_LEN; ++j) s[j] = masks_[k].spectrum[j] * scale;
        return s;
    }
    // Between the warm and the cool mask, inside neither.
    std::vector<double> mixed_spectrum() const {
        std::vector<double> s(SPEC_SPECTRUM_LEN, 9.0);
        for (int j = 0; j < SPEC_VISIBLE_LEN; ++j) {
            // The last term is a sawtooth: it climbs by 0.2 per point up to 1.2 and drops back to
            // 0 at each multiple of 7. Its jumps give the spectrum differences that the smooth
            // masks lack.
            s[j] = 0.7 * masks_[0].spectrum[j] + 0.3 * masks_[1].spectrum[j] + 0.2 * (j % 7);
        }
        return s;
    }

    int32_t compare(const std::vector<double>& spectrum, uint16_t start, uint16_t end,
                    double mean) {
        return SpecCompMasksWithSpectrum(spectrum.data(), count(), start, end, &best_index_,
                                         &best_distance_, distances_.data(), data_.data(), mean);
    }
    void reset_outputs() {
        best_index_ = kIndexUntouched;
        best_distance_ = kUntouched;
        // One distance more than there are masks, so that a write just past the last mask is seen.
        // assign() also resizes the vector after prepare() has changed the mask count.
        distances_.assign(masks_.size() + 1, kUntouched);
        outside_ = kUntouched;
        similarity_ = kUntouched;
    }
    // Looks at all five outputs, also those a given call does not receive. It holds only after
    // reset_outputs(), which sets the length compared here.
    bool outputs_untouched() const {
        return best_index_ == kIndexUntouched && best_distance_ == kUntouched &&
               distances_ == std::vector<double>(masks_.size() + 1, kUntouched) &&
               outside_ == kUntouched && similarity_ == kUntouched;
    }

    std::vector<spec_light_source_mask_t> masks_;
    std::vector<double> min_, max_;
    std::vector<std::vector<double>> arrays_;
    // Points into arrays_ in the form the library takes, so it has to be rebuilt whenever arrays_
    // is reassigned.
    std::vector<double*> data_;

    uint16_t best_index_ = kIndexUntouched;
    double best_distance_ = kUntouched;
    std::vector<double> distances_ = std::vector<double>(4, kUntouched);
    double outside_ = kUntouched;
    double similarity_ = kUntouched;
};

TEST_F(MaskMatching, SpectrumEqualToAMaskMatchesItExactly) {
    for (std::size_t k = 0; k < masks_.size(); ++k) {
        SCOPED_TRACE("mask " + std::to_string(k));
        reset_outputs();
        const auto spectrum = spectrum_of_mask(k);
        double mean = 0.0;
        ASSERT_EQ(spec_calc_spectrum_mean(spectrum.data(), 0, kEnd, &mean), SPEC_OK);

        ASSERT_EQ(compare(spectrum, 0, kEnd, mean), SPEC_OK);
        // A distance of exactly 0.0 needs the spectrum's differences to equal the prepared ones to
        // the last bit, so mean and epsilon must enter here as they do in the preparation.
        EXPECT_EQ(distances_[k], 0.0);
        EXPECT_EQ(best_index_, k);
        EXPECT_EQ(best_distance_, 0.0);
        for (std::size_t i = 0; i < masks_.size(); ++i) {
            if (i != k) {
                EXPECT_GT(distances_[i], 0.0) << "mask " << i;
            }
        }

        EXPECT_EQ(SpecCalcOutsideIntegral(spectrum.data(), 0, kEnd, &outside_, min_.data(),
                                          max_.data(), mean),
                  SPEC_OK);
        EXPECT_EQ(outside_, 0.0);

        uint16_t found = kIndexUntouched;
        std::vector<double> distances(masks_.size(), kUntouched);
        EXPECT_EQ(SpecFindMask(spectrum.data(), count(), &found, &similarity_, distances.data(),
                               min_.data(), max_.data(), data_.data()),
                  SPEC_OK);
        EXPECT_EQ(found, k);
        // No distance and no excursion: 100 - (0 + 0).
        EXPECT_EQ(similarity_, 100.0);
    }
}

TEST_F(MaskMatching, DistancesFollowTheirDefinitionWithTheMeanGiven) {
    const auto spectrum = mixed_spectrum();
    // The comparison takes the caller's mean as it stands; any value shows that.
    const double mean = 2.5;
    // Besides the usual range, these cover one that starts off zero and both ends: 369..370 uses
    // the single difference between points 369 and 370 and divides by 2 x 100 + 1e-6.
    struct Case {
        const char* name;
        uint16_t start;
        uint16_t end;
    } kCases[] = {{"whole range", 0, kEnd},
                  {"inner range", 10, 200},
                  {"one difference", 0, 1},
                  {"last difference", 369, kEnd}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        reset_outputs();
        ASSERT_EQ(compare(spectrum, c.start, c.end, mean), SPEC_OK);
        const auto m = measured_differences(spectrum, mean, c.start, c.end);
        std::size_t best = 0;
        for (std::size_t i = 0; i < masks_.size(); ++i) {
            const double expected = reference_distance(m, data_[i], c.start, c.end);
            EXPECT_EQ(distances_[i], expected) << "mask " << i;
            if (expected < reference_distance(m, data_[best], c.start, c.end)) best = i;
        }
        EXPECT_EQ(best_index_, best);
        EXPECT_EQ(best_distance_, distances_[best]);
        EXPECT_EQ(distances_[masks_.size()], kUntouched);  // only mask_count entries
    }
}

TEST_F(MaskMatching, SpectrumDeltaEqualsTheComparisonDistanceBitForBit) {
    const auto spectrum = mixed_spectrum();
    const double mean = mean_0_370(spectrum);
    for (const auto& [start, end] : {std::pair<uint16_t, uint16_t>{0, kEnd}, {10, 200}, {0, 1}}) {
        SCOPED_TRACE(std::to_string(start) + ".." + std::to_string(end));
        reset_outputs();
        ASSERT_EQ(compare(spectrum, start, end, mean), SPEC_OK);
        const auto m = measured_differences(spectrum, mean, start, end);
        for (std::size_t i = 0; i < masks_.size(); ++i) {
            double delta = kUntouched;
            // This call takes finished differences where the comparison makes its own from
            // spectrum and mean. It reads both arrays from index `start`, so m is passed whole and
            // not shifted.
            ASSERT_EQ(SpecCalcSpectrumDelta(start, end, &delta, m.data(), data_[i]), SPEC_OK);
            EXPECT_EQ(delta, distances_[i]) << "mask " << i;
        }
    }
}

TEST_F(MaskMatching, SpectrumDeltaOverEmptyAndReversedRanges) {
    const std::vector<double> a = {1.0, 2.0, 3.0};
    const std::vector<double> b = {3.0, 2.0, 1.0};
    double delta = kUntouched;
    EXPECT_EQ(SpecCalcSpectrumDelta(1, 1, &delta, a.data(), b.data()), SPEC_OK);
    EXPECT_EQ(delta, 0.0);
    // |1 - 3| + |2 - 2| over 3 points x 100.
    EXPECT_EQ(SpecCalcSpectrumDelta(0, 2, &delta, a.data(), b.data()), SPEC_OK);
    // Index 2 counts as a point, but its difference, |3 - 1|, is left out because the end is
    // excluded: 2 / 300.000001, about 0.00667.
    EXPECT_EQ(delta, 2.0 / (300.0 + 1e-6));
    delta = kUntouched;
    EXPECT_EQ(SpecCalcSpectrumDelta(2, 1, &delta, a.data(), b.data()), SPEC_ERR_PARAM);
    EXPECT_EQ(delta, kUntouched);
}

TEST_F(MaskMatching, TiesPickTheLowerIndex) {
    const auto warm = planck_spectrum(3000, SPEC_VISIBLE_LEN);
    const auto cool = planck_spectrum(6500, SPEC_VISIBLE_LEN);
    // The order warm, cool, cool, warm makes two pairs, 0 with 3 and 1 with 2, so a tie is tested
    // both at the start of the list and inside it. The cases below build their spectra from masks_
    // and have to follow this call.
    prepare({make_mask("t", "warm", 3000, warm), make_mask("t", "cool", 6500, cool),
             make_mask("t", "cool again", 6500, cool), make_mask("t", "warm again", 3000, warm)});
    // Tripling a spectrum triples its mean too, but not the 1e-6 added to it, so the last case is
    // close to the cool masks without having to match them exactly.
    struct Case {
        const char* name;
        std::vector<double> spectrum;
        uint16_t best;
    } kCases[] = {
        {"equal to the cool pair", spectrum_of_mask(1), 1},
        {"equal to the warm pair", spectrum_of_mask(0), 0},
        {"nearest the cool pair", spectrum_of_mask(1, 3.0), 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        reset_outputs();
        ASSERT_EQ(compare(c.spectrum, 0, kEnd, mean_0_370(c.spectrum)), SPEC_OK);
        EXPECT_EQ(best_index_, c.best);
        EXPECT_EQ(distances_[1], distances_[2]);
        EXPECT_EQ(distances_[0], distances_[3]);
    }
}

TEST_F(MaskMatching, EmptyRangeGivesZeroForEveryMask) {
    reset_outputs();
    // With start and end at 5 no difference is summed, so all masks tie at 0 / 100.000001 and
    // index 0 wins. The fourth entry is the guard.
    EXPECT_EQ(compare(mixed_spectrum(), 5, 5, 2.0), SPEC_OK);
    EXPECT_EQ(best_index_, 0);
    EXPECT_EQ(best_distance_, 0.0);
    EXPECT_EQ(distances_, (std::vector<double>{0.0, 0.0, 0.0, kUntouched}));
}

TEST_F(MaskMatching, RangesEndAtTheLastPreparedIndex) {
    const auto spectrum = mixed_spectrum();
    // A range ending at 400 uses the difference between points 399 and 400, the last one the masks
    // have. With 401 the call is refused although the 621-point spectrum would reach that far,
    // because masks and band do not.
    for (const uint16_t end : {uint16_t{400}, uint16_t{401}}) {
        SCOPED_TRACE("end " + std::to_string(end));
        const int32_t expected = end == 400 ? SPEC_OK : SPEC_ERR_PARAM;
        reset_outputs();
        EXPECT_EQ(compare(spectrum, 0, end, 2.0), expected);
        EXPECT_EQ(SpecCalcOutsideIntegral(spectrum.data(), 0, end, &outside_, min_.data(),
                                          max_.data(), 2.0),
                  expected);
        if (expected != SPEC_OK) {
            EXPECT_TRUE(outputs_untouched());
        }
    }
}

TEST_F(MaskMatching, RefusalsWriteNothing) {
    const auto spectrum = mixed_spectrum();
    const double* s = spectrum.data();
    double* const* data = data_.data();
    const double* lo = min_.data();
    const double* hi = max_.data();
    // Taken once although reset_outputs() runs for each case: assigning four entries to a vector
    // of four does not reallocate, so the pointer stays valid. A larger mask set in this test
    // could break that.
    double* d = distances_.data();
    uint16_t* bi = &best_index_;
    double* bd = &best_distance_;
    double* out = &outside_;
    double* sim = &similarity_;
    const uint16_t n = count();
    // Each case breaks one rule and leaves the other arguments valid, so the refusal has a single
    // cause. The lambdas capture by reference and have to run while these locals live.
    struct Case {
        const char* name;
        std::function<int32_t()> call;
    } kCases[] = {
        {"comparison: no masks",
         [&] { return SpecCompMasksWithSpectrum(s, 0, 0, kEnd, bi, bd, d, data, 2.0); }},
        {"comparison: null best index",
         [&] { return SpecCompMasksWithSpectrum(s, n, 0, kEnd, nullptr, bd, d, data, 2.0); }},
        {"comparison: null best distance",
         [&] { return SpecCompMasksWithSpectrum(s, n, 0, kEnd, bi, nullptr, d, data, 2.0); }},
        {"comparison: start above end",
         [&] { return SpecCompMasksWithSpectrum(s, n, 6, 5, bi, bd, d, data, 2.0); }},
        {"comparison: null spectrum",
         [&] { return SpecCompMasksWithSpectrum(nullptr, n, 0, kEnd, bi, bd, d, data, 2.0); }},
        {"comparison: null distances",
         [&] { return SpecCompMasksWithSpectrum(s, n, 0, kEnd, bi, bd, nullptr, data, 2.0); }},
        {"comparison: null mask data",
         [&] { return SpecCompMasksWithSpectrum(s, n, 0, kEnd, bi, bd, d, nullptr, 2.0); }},
        {"outside: null result",
         [&] { return SpecCalcOutsideIntegral(s, 0, kEnd, nullptr, lo, hi, 2.0); }},
        {"outside: start above end",
         [&] { return SpecCalcOutsideIntegral(s, 6, 5, out, lo, hi, 2.0); }},
        {"outside: null spectrum",
         [&] { return SpecCalcOutsideIntegral(nullptr, 0, kEnd, out, lo, hi, 2.0); }},
        {"outside: null minimum",
         [&] { return SpecCalcOutsideIntegral(s, 0, kEnd, out, nullptr, hi, 2.0); }},
        {"outside: null maximum",
         [&] { return SpecCalcOutsideIntegral(s, 0, kEnd, out, lo, nullptr, 2.0); }},
        {"find: no masks", [&] { return SpecFindMask(s, 0, bi, sim, d, lo, hi, data); }},
        {"find: null spectrum", [&] { return SpecFindMask(nullptr, n, bi, sim, d, lo, hi, data); }},
        {"find: null best index",
         [&] { return SpecFindMask(s, n, nullptr, sim, d, lo, hi, data); }},
        {"find: null similarity", [&] { return SpecFindMask(s, n, bi, nullptr, d, lo, hi, data); }},
        {"find: null distances",
         [&] { return SpecFindMask(s, n, bi, sim, nullptr, lo, hi, data); }},
        {"find: null minimum", [&] { return SpecFindMask(s, n, bi, sim, d, nullptr, hi, data); }},
        {"find: null maximum", [&] { return SpecFindMask(s, n, bi, sim, d, lo, nullptr, data); }},
        {"find: null mask data", [&] { return SpecFindMask(s, n, bi, sim, d, lo, hi, nullptr); }},
        {"delta: null result", [&] { return SpecCalcSpectrumDelta(0, kEnd, nullptr, s, s); }},
        {"delta: null first", [&] { return SpecCalcSpectrumDelta(0, kEnd, out, nullptr, s); }},
        {"delta: null second", [&] { return SpecCalcSpectrumDelta(0, kEnd, out, s, nullptr); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        reset_outputs();
        EXPECT_EQ(c.call(), SPEC_ERR_PARAM);
        EXPECT_TRUE(outputs_untouched());
    }
}

TEST_F(MaskMatching, ComparisonScratchFailureWritesNothing) {
    reset_outputs();
    // The spectrum argument is built after the hook is armed, so this relies on the hook counting
    // the library's allocations and not those of std::vector.
    hooks::fail_allocation(1);
    EXPECT_EQ(compare(mixed_spectrum(), 0, kEnd, 2.0), SPEC_ERR_FAIL);
    EXPECT_TRUE(outputs_untouched());
}

TEST_F(MaskMatching, OutsideIntegralMeasuresTheExcursionFromTheBand) {
    const double mean = 4.0;
    const double scale = mean + 1e-6;  // spectrum value -> normalised value
    std::vector<double> spectrum(SPEC_SPECTRUM_LEN, 0.0);
    for (int j = 0; j < SPEC_VISIBLE_LEN; ++j) {
        spectrum[j] = 0.5 * (min_[j] + max_[j]) * scale;  // inside the band
    }
    // A quarter of the minimum lies below it only if the minimum is positive, and four times the
    // maximum lies above it only if the maximum is; the two assertions below confirm both.
    spectrum[5] = 0.25 * min_[5] * scale;  // below the minimum
    spectrum[6] = 4.0 * max_[6] * scale;   // above the maximum
    // Divided back instead of reusing 0.25 x min: multiplying and dividing by the scale may round,
    // and the expected values are compared exactly.
    const double g5 = spectrum[5] / scale;
    const double g6 = spectrum[6] / scale;
    ASSERT_LT(g5, min_[5]);
    ASSERT_GT(g6, max_[6]);
    // Over the whole range, from the definition: shortfall below the minimum, then excess
    // above the maximum, added upward, times 100 over the number of points.
    double sum = 0.0;
    // Here point 370 is included, unlike in the distances, because the integral works on the
    // values and not on differences between neighbours.
    for (int j = 0; j <= kEnd; ++j) {
        const double g = spectrum[j] / scale;
        if (g < min_[j]) sum += min_[j] - g;
        if (g > max_[j]) sum += g - max_[j];
    }

    // Start equal to end is one point here, not an empty range, so the divisor is 1 and the
    // expected value is the excursion times 100.
    struct Case {
        const char* name;
        uint16_t start;
        uint16_t end;
        double expected;
    } kCases[] = {
        {"single point below", 5, 5, (min_[5] - g5) * 100.0},
        {"single point above", 6, 6, (g6 - max_[6]) * 100.0},
        {"single point inside", 7, 7, 0.0},
        {"whole range", 0, kEnd, (sum * 100.0) / 371.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        double outside = kUntouched;
        EXPECT_EQ(SpecCalcOutsideIntegral(spectrum.data(), c.start, c.end, &outside, min_.data(),
                                          max_.data(), mean),
                  SPEC_OK);
        EXPECT_EQ(outside, c.expected);
    }
}

TEST_F(MaskMatching, FindMaskScoresTheBestMaskAndTheExcursion) {
    const auto spectrum = mixed_spectrum();
    std::vector<double> distances(masks_.size(), kUntouched);
    uint16_t best = kIndexUntouched;
    double similarity = kUntouched;
    ASSERT_EQ(SpecFindMask(spectrum.data(), count(), &best, &similarity, distances.data(),
                           min_.data(), max_.data(), data_.data()),
              SPEC_OK);

    const double mean = mean_0_370(spectrum);
    reset_outputs();
    ASSERT_EQ(compare(spectrum, 0, kEnd, mean), SPEC_OK);
    ASSERT_EQ(SpecCalcOutsideIntegral(spectrum.data(), 0, kEnd, &outside_, min_.data(), max_.data(),
                                      mean),
              SPEC_OK);
    EXPECT_GT(outside_, 0.0);  // the fixture leaves the band somewhere
    EXPECT_EQ(best, best_index_);
    EXPECT_EQ(distances, std::vector<double>(distances_.begin(), distances_.end() - 1));
    // Excursion and best distance are added before they are taken from 100, a grouping that
    // matters for an exact match. An excursion of 3 and a distance of 0.5 would score 96.5.
    EXPECT_EQ(similarity, 100.0 - (outside_ + distances[best]));
}

TEST_F(MaskMatching, FindMaskRefusesANonPositiveMeanBeforeComparing) {
    std::vector<double> spectrum(SPEC_SPECTRUM_LEN, 1.0);
    for (int j = 0; j <= kEnd; ++j) spectrum[j] = -1.0;
    reset_outputs();
    hooks::fail_allocation(0);  // restarts the count
    EXPECT_EQ(SpecFindMask(spectrum.data(), count(), &best_index_, &similarity_, distances_.data(),
                           min_.data(), max_.data(), data_.data()),
              SPEC_ERR_DATA);
    EXPECT_EQ(hooks::allocation_count(), 0);  // the comparison's scratch was never taken
    EXPECT_TRUE(outputs_untouched());
}

// The pointers that matching checks beyond its own refusals (the similarity, the
// envelopes, the spectrum and arrays the comparison reads) are refused only after the
// failing steps: a call with two faults answers as the first step that fails.
TEST_F(MaskMatching, OwnFailingStepsComeBeforeTheAddedNullChecks) {
    std::vector<double> zero(SPEC_SPECTRUM_LEN, 0.0);
    const auto spectrum = mixed_spectrum();
    double* const* data = data_.data();
    const double* lo = min_.data();
    const double* hi = max_.data();
    double* d = distances_.data();
    uint16_t* bi = &best_index_;
    double* bd = &best_distance_;
    double* sim = &similarity_;
    const uint16_t n = count();
    const double* z = zero.data();
    const double* s = spectrum.data();
    // The expected code tells which fault was met first: a null check running too early would give
    // SPEC_ERR_PARAM instead. The zero spectrum has mean 0 and stops the search there, while the
    // failed allocation stops it one step later, at the comparison's scratch.
    struct Case {
        const char* name;
        long failing_allocation;  // 0: none
        std::function<int32_t()> call;
        int32_t expected;
    } kCases[] = {
        {"find: zero spectrum, null similarity", 0,
         [&] { return SpecFindMask(z, n, bi, nullptr, d, lo, hi, data); }, SPEC_ERR_DATA},
        {"find: zero spectrum, null envelopes", 0,
         [&] { return SpecFindMask(z, n, bi, sim, d, nullptr, nullptr, data); }, SPEC_ERR_DATA},
        {"find: zero spectrum, null mask data", 0,
         [&] { return SpecFindMask(z, n, bi, sim, d, lo, hi, nullptr); }, SPEC_ERR_DATA},
        {"find: no scratch, null similarity", 1,
         [&] { return SpecFindMask(s, n, bi, nullptr, d, lo, hi, data); }, SPEC_ERR_FAIL},
        {"find: no scratch, null minimum", 1,
         [&] { return SpecFindMask(s, n, bi, sim, d, nullptr, hi, data); }, SPEC_ERR_FAIL},
        {"comparison: no scratch, null spectrum", 1,
         [&] { return SpecCompMasksWithSpectrum(nullptr, n, 0, kEnd, bi, bd, d, data, 2.0); },
         SPEC_ERR_FAIL},
        {"comparison: no scratch, null mask data", 1,
         [&] { return SpecCompMasksWithSpectrum(s, n, 0, kEnd, bi, bd, d, nullptr, 2.0); },
         SPEC_ERR_FAIL},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        reset_outputs();
        // Armed after reset_outputs(), right before the call; a value of 0 arms nothing, so the
        // cases without a failure need no branch.
        hooks::fail_allocation(c.failing_allocation);
        EXPECT_EQ(c.call(), c.expected);
        hooks::fail_allocation(0);
        EXPECT_TRUE(outputs_untouched());
    }
}

// An empty comparison range reads neither the spectrum nor the masks.
TEST_F(MaskMatching, EmptyRangeReadsNoSpectrumOrMasks) {
    reset_outputs();
    // With a range of 0..370 either null pointer is refused, as RefusalsWriteNothing shows, so
    // these null checks depend on the range having something to read. The distances are still
    // written and need a real array.
    EXPECT_EQ(SpecCompMasksWithSpectrum(nullptr, count(), 7, 7, &best_index_, &best_distance_,
                                        distances_.data(), nullptr, 2.0),
              SPEC_OK);
    EXPECT_EQ(best_index_, 0);
    EXPECT_EQ(best_distance_, 0.0);
}

}  // namespace
