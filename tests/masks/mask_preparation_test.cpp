/*
 * Tests two entry points: SpecParamInitMaskdata, which fills arrays the caller supplies, and
 * InitData, which allocates those arrays, fills them the same way and hands them over through
 * three pointer variables. Expected numbers come from normalise, and results are compared with
 * exact equality, so the order of its arithmetic matters. Outputs fills its arrays with a marker
 * before a call, which lets the failure tests show that nothing was written. Allocation failures
 * are forced through a shared platform hook that has to be set back to 0 after use. The InitData
 * tests also check log entries and what the three variables hold after each failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "speclight.h"
#include "support/log_capture.h"
#include "support/prepared_masks.h"

namespace {

using speclight::test::error_entry;
using speclight::test::LogCapture;
using speclight::test::LogEntry;
using speclight::test::make_mask;
using speclight::test::planck_spectrum;
namespace hooks = speclight::platform::testing;

constexpr int kEnd = SPEC_MASK_RANGE_END;  // 370
// A plain value rather than NaN, because Outputs::untouched relies on the marker comparing equal
// to itself.
constexpr double kUntouched = -777.0;

// The reference forms, written out here from their definition: the mean over 0..370 added
// upward, then each value and each first difference (value at j minus value at j + 1)
// divided by (mean + 1e-6).
struct Normalised {
    std::vector<double> g;  // 0..370
    // One entry shorter than g: the last difference, at 369, already uses the value at 370.
    std::vector<double> d;  // 0..369
};

// Results are checked with EXPECT_EQ, so the rounding has to match too. Summing in another order,
// or subtracting two already divided values instead of dividing the difference once, could change
// the last bits and fail the tests.
Normalised normalise(const spec_light_source_mask_t& mask) {
    double sum = 0.0;
    for (int j = 0; j <= kEnd; ++j) sum += mask.spectrum[j];
    // The range 0..370 includes both ends, hence 371 values.
    const double mean = sum / 371.0;
    Normalised n;
    for (int j = 0; j <= kEnd; ++j) n.g.push_back(mask.spectrum[j] / (mean + 1e-6));
    for (int j = 0; j < kEnd; ++j) {
        n.d.push_back((mask.spectrum[j] - mask.spectrum[j + 1]) / (mean + 1e-6));
    }
    return n;
}

// The period argument divides the index inside the sine, so a full wave takes 2 * pi * period
// entries, about 145 for 23. With depth 0.6 the values stay between 0.4 and 1.6, which keeps the
// mean positive.
std::vector<double> wavy(double period, double depth) {
    std::vector<double> s(SPEC_VISIBLE_LEN);
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) s[k] = 1.0 + depth * std::sin(k / period);
    return s;
}

// Three sources whose normalised spectra cross, so that each envelope is made of pieces
// of different masks.
std::vector<spec_light_source_mask_t> crossing_masks() {
    // Several tests pass a literal count of 3 or replace the mask at index 1 or 2, so the size of
    // this list cannot change without changing them.
    return {make_mask("Incandescent", "Warm", 3000, planck_spectrum(3000, SPEC_VISIBLE_LEN)),
            make_mask("Daylight", "Cool", 6500, planck_spectrum(6500, SPEC_VISIBLE_LEN)),
            make_mask("Fluorescent", "Wavy", 4000, wavy(23.0, 0.6))};
}

// Caller-supplied output arrays, filled with a marker so that unwritten entries show.
struct Outputs {
    std::vector<double> min;
    std::vector<double> max;
    std::vector<std::vector<double>> arrays;
    std::vector<double*> pointers;

    // The count must match the number of masks later given to prepare, which passes only the mask
    // count along with the pointer list.
    explicit Outputs(std::size_t count)
        : min(SPEC_VISIBLE_LEN, kUntouched),
          max(SPEC_VISIBLE_LEN, kUntouched),
          arrays(count, std::vector<double>(SPEC_VISIBLE_LEN, kUntouched)) {
        // The pointers refer to the buffers of this object's own arrays. A copied Outputs would
        // still point into the original, so its untouched() would look at the wrong buffers.
        for (auto& a : arrays) pointers.push_back(a.data());
    }
    // Compares every array over its full length, so a single written entry is enough to return
    // false, including one beyond index 370.
    bool untouched() const {
        const std::vector<double> marker(SPEC_VISIBLE_LEN, kUntouched);
        for (const auto& a : arrays) {
            if (a != marker) return false;
        }
        return min == marker && max == marker;
    }
    // Returns the status unchanged, so callers can expect either success or a particular error
    // code.
    int32_t prepare(const std::vector<spec_light_source_mask_t>& masks) {
        return SpecParamInitMaskdata(masks.data(), static_cast<uint16_t>(masks.size()), min.data(),
                                     max.data(), pointers.data());
    }
};

void expect_zero_from(const std::vector<double>& array, int first) {
    for (int j = first; j < SPEC_VISIBLE_LEN; ++j) EXPECT_EQ(array[j], 0.0) << "index " << j;
}

TEST(MaskPreparation, OneMaskEnvelopesAreItsNormalisedSpectrum) {
    const std::vector<spec_light_source_mask_t> masks = {
        make_mask("Daylight", "D", 6500, planck_spectrum(6500, SPEC_VISIBLE_LEN))};
    Outputs out(1);
    ASSERT_EQ(out.prepare(masks), SPEC_OK);

    const Normalised n = normalise(masks[0]);
    // With a single mask the smallest and largest value at each index are the same number, so both
    // envelopes must equal it exactly.
    for (int j = 0; j <= kEnd; ++j) {
        EXPECT_EQ(out.min[j], n.g[j]) << "index " << j;
        EXPECT_EQ(out.max[j], n.g[j]) << "index " << j;
    }
    for (int j = 0; j < kEnd; ++j) EXPECT_EQ(out.arrays[0][j], n.d[j]) << "index " << j;
    // Past the comparison range nothing is left undefined.
    expect_zero_from(out.min, kEnd + 1);
    expect_zero_from(out.max, kEnd + 1);
    // Starts at 370, one entry earlier than for the envelopes, because the last difference sits at
    // 369.
    expect_zero_from(out.arrays[0], kEnd);
}

TEST(MaskPreparation, FallingSpectrumHasPositiveDifferences) {
    // 500 - k: every difference is exactly 1 and the mean over 0..370 exactly 315.
    std::vector<double> falling(SPEC_VISIBLE_LEN);
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) falling[k] = 500.0 - k;
    const std::vector<spec_light_source_mask_t> masks = {make_mask("t", "n", 1, falling)};
    Outputs out(1);
    ASSERT_EQ(out.prepare(masks), SPEC_OK);
    // Pins the sign: (500 - j) - (500 - (j + 1)) is +1, so taking the next value minus the current
    // one would give a negative result. All the values are whole numbers, so the subtraction and
    // the mean are exact.
    for (int j = 0; j < kEnd; ++j) EXPECT_EQ(out.arrays[0][j], 1.0 / (315.0 + 1e-6));
}

TEST(MaskPreparation, EnvelopesSpanAllMasksAndEachMaskKeepsItsDifferences) {
    const auto masks = crossing_masks();
    Outputs out(masks.size());
    ASSERT_EQ(out.prepare(masks), SPEC_OK);

    std::vector<Normalised> n;
    for (const auto& m : masks) n.push_back(normalise(m));
    // Both vectors start out all false; an entry turns true once its mask supplies the minimum or
    // maximum at some index.
    std::vector<bool> mask_sets_min(masks.size()), mask_sets_max(masks.size());
    for (int j = 0; j <= kEnd; ++j) {
        double lo = n[0].g[j];
        double hi = n[0].g[j];
        std::size_t lo_at = 0;
        std::size_t hi_at = 0;
        for (std::size_t i = 1; i < n.size(); ++i) {
            // The strict comparison credits a tie to the mask with the lower index. This affects
            // only the bookkeeping of which mask shaped the band, not the expected value.
            if (n[i].g[j] < lo) {
                lo = n[i].g[j];
                lo_at = i;
            }
            if (n[i].g[j] > hi) {
                hi = n[i].g[j];
                hi_at = i;
            }
        }
        mask_sets_min[lo_at] = true;
        mask_sets_max[hi_at] = true;
        EXPECT_EQ(out.min[j], lo) << "index " << j;
        EXPECT_EQ(out.max[j], hi) << "index " << j;
    }
    // The fixture is only telling if every mask shapes part of the band.
    for (std::size_t i = 0; i < masks.size(); ++i) {
        // If one mask lay between the others everywhere, ignoring it would leave both envelopes
        // unchanged and the comparisons above would not notice.
        EXPECT_TRUE(mask_sets_min[i] || mask_sets_max[i]) << "mask " << i;
    }
    for (std::size_t i = 0; i < masks.size(); ++i) {
        for (int j = 0; j < kEnd; ++j) EXPECT_EQ(out.arrays[i][j], n[i].d[j]);
        expect_zero_from(out.arrays[i], kEnd);
    }
}

TEST(MaskPreparation, NonPositiveMeanAnywhereFailsWithoutPartialOutput) {
    const std::vector<double> zeros(SPEC_VISIBLE_LEN, 0.0);
    std::vector<double> negative(SPEC_VISIBLE_LEN, 1.0);
    for (int k = 0; k <= kEnd; ++k) negative[k] = -2.0;  // positive beyond 370 does not help
    // The position varies because a bad mask at index 2 comes after two good ones. The call must
    // still leave their difference arrays and the envelopes unwritten.
    struct Case {
        const char* name;
        std::size_t position;
        const std::vector<double>* spectrum;
    } kCases[] = {
        {"first mask all zero", 0, &zeros},
        {"middle mask negative", 1, &negative},
        {"last mask all zero", 2, &zeros},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case so that the bad mask of the previous case does not remain in
        // the list.
        auto masks = crossing_masks();
        masks[c.position] = make_mask("bad", "bad", 1, *c.spectrum);
        Outputs out(masks.size());
        EXPECT_EQ(out.prepare(masks), SPEC_ERR_DATA);
        EXPECT_TRUE(out.untouched());
    }
}

TEST(MaskPreparation, RefusesMissingArgumentsWithoutWriting) {
    const auto masks = crossing_masks();
    Outputs out(masks.size());
    // Only the pointer list is copied. The remaining entries still lead to the buffers in out, so
    // a write made before the hole is found would show in untouched().
    std::vector<double*> with_hole = out.pointers;
    with_hole[1] = nullptr;
    struct Case {
        const char* name;
        const spec_light_source_mask_t* masks;
        uint16_t count;
        double* min;
        double* max;
        double* const* data;
    } kCases[] = {
        {"null mask list", nullptr, 3, out.min.data(), out.max.data(), out.pointers.data()},
        {"no masks", masks.data(), 0, out.min.data(), out.max.data(), out.pointers.data()},
        {"null mask data", masks.data(), 3, out.min.data(), out.max.data(), nullptr},
        {"null minimum envelope", masks.data(), 3, nullptr, out.max.data(), out.pointers.data()},
        {"null maximum envelope", masks.data(), 3, out.min.data(), nullptr, out.pointers.data()},
        {"null per-mask array", masks.data(), 3, out.min.data(), out.max.data(), with_hole.data()},
    };
    // All cases share one Outputs, which works because each must leave it unwritten; after a stray
    // write the later cases would fail as well.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SpecParamInitMaskdata(c.masks, c.count, c.min, c.max, c.data), SPEC_ERR_PARAM);
        EXPECT_TRUE(out.untouched());
    }
}

// The refusals of missing arrays come after the preparation's own failures: a call with
// two faults answers as the preparation itself would.
TEST(MaskPreparation, OwnFailuresComeBeforeMissingArrays) {
    auto masks = crossing_masks();
    Outputs out(masks.size());
    std::vector<double*> with_hole = out.pointers;
    with_hole[2] = nullptr;
    struct Case {
        const char* name;
        // Also selects the first fault of the case: 0 puts an all-zero mask in the list, while 1
        // keeps the masks good and makes the first allocation fail.
        long failing_allocation;  // 0: none
        double* min;
        double* max;
        double* const* data;
        int32_t expected;
    } kCases[] = {
        {"zero mask, null minimum envelope", 0, nullptr, out.max.data(), out.pointers.data(),
         SPEC_ERR_DATA},
        {"zero mask, null maximum envelope", 0, out.min.data(), nullptr, out.pointers.data(),
         SPEC_ERR_DATA},
        {"zero mask, null per-mask array", 0, out.min.data(), out.max.data(), with_hole.data(),
         SPEC_ERR_DATA},
        {"no scratch, null minimum envelope", 1, nullptr, out.max.data(), out.pointers.data(),
         SPEC_ERR_FAIL},
        {"no scratch, null per-mask array", 1, out.min.data(), out.max.data(), with_hole.data(),
         SPEC_ERR_FAIL},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A copy for each case, so the zero mask does not carry over into the allocation cases,
        // where it would be a second possible cause of failure.
        auto these = masks;
        if (c.failing_allocation == 0) {
            these[1] = make_mask("bad", "bad", 1, std::vector<double>(SPEC_VISIBLE_LEN, 0.0));
        }
        hooks::fail_allocation(c.failing_allocation);
        EXPECT_EQ(SpecParamInitMaskdata(these.data(), 3, c.min, c.max, c.data), c.expected);
        // Disarmed straight after the call so that the setting cannot affect the next case.
        hooks::fail_allocation(0);
        EXPECT_TRUE(out.untouched());
    }
}

TEST(MaskPreparation, ScratchAllocationFailureWritesNothing) {
    const auto masks = crossing_masks();
    Outputs out(masks.size());
    // Called directly, the preparation makes its scratch request first, so 1 selects it. Under
    // InitData the same request comes after those for the output arrays.
    hooks::fail_allocation(1);
    EXPECT_EQ(out.prepare(masks), SPEC_ERR_FAIL);
    hooks::fail_allocation(0);
    EXPECT_TRUE(out.untouched());
}

// InitData: what reaches the caller's three variables and the log.
class InitDataTest : public ::testing::Test {
  protected:
    // Clears the hook even when a test ends early, so that an armed failure cannot reach the next
    // test.
    void TearDown() override { hooks::fail_allocation(0); }

    // Stand-ins for what the variables held before: not heap blocks, so releasing or
    // reading through them would show under the sanitizers.
    double old_block_ = 0.0;
    double* old_array_ = &old_block_;
    double* min_ = &old_block_;
    double* max_ = &old_block_;
    double** data_ = &old_array_;
    LogCapture log_;

    // Passes the addresses of the fixture's own variables, so a test can read afterwards whether
    // each was replaced, set to null or left alone.
    int32_t init(const spec_light_source_mask_t* masks, uint16_t count) {
        return InitData(masks, &min_, &max_, count, &data_);
    }
    void expect_variables_null() {
        EXPECT_EQ(min_, nullptr);
        EXPECT_EQ(max_, nullptr);
        EXPECT_EQ(data_, nullptr);
    }
};

TEST_F(InitDataTest, NoMasksTouchesNothing) {
    const auto masks = crossing_masks();
    hooks::fail_allocation(0);  // restarts the count
    // An empty list gives SPEC_ERR_FAIL here, whereas SpecParamInitMaskdata answers SPEC_ERR_PARAM
    // to a count of 0. The variables keep their old values, unlike after the later failures, which
    // set them to null.
    EXPECT_EQ(init(masks.data(), 0), SPEC_ERR_FAIL);
    EXPECT_EQ(hooks::allocation_count(), 0);
    EXPECT_TRUE(log_.entries().empty());
    EXPECT_EQ(min_, &old_block_);
    EXPECT_EQ(max_, &old_block_);
    EXPECT_EQ(data_, &old_array_);
}

// A null variable address is never written through. It is refused only where the
// preparation would otherwise succeed; the given variables end null, as after any failure.
TEST_F(InitDataTest, NullVariableAddressIsRefusedAfterThePreparation) {
    const auto masks = crossing_masks();
    struct Case {
        const char* name;
        bool min, max, data;  // which addresses are given
    } kCases[] = {
        {"null minimum address", false, true, true},
        {"null maximum address", true, false, true},
        {"null mask data address", true, true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, since the previous one set the given variables to null and a null
        // left over would pass the check without proving anything.
        min_ = max_ = &old_block_;
        data_ = &old_array_;
        EXPECT_EQ(InitData(masks.data(), c.min ? &min_ : nullptr, c.max ? &max_ : nullptr, 3,
                           c.data ? &data_ : nullptr),
                  SPEC_ERR_PARAM);
        EXPECT_TRUE(log_.entries().empty());
        // A variable whose address was withheld must keep its old pointer, while the given ones
        // must be null.
        EXPECT_EQ(min_, c.min ? nullptr : &old_block_);
        EXPECT_EQ(max_, c.max ? nullptr : &old_block_);
        EXPECT_EQ(data_, c.data ? nullptr : &old_array_);
    }
}

// A call with two faults answers as the preparation's own first failure does: no masks at
// once, a failed allocation, a mask list that cannot be prepared.
TEST_F(InitDataTest, OwnFailuresComeBeforeANullVariableAddress) {
    const auto masks = crossing_masks();
    hooks::fail_allocation(0);  // restarts the count
    EXPECT_EQ(InitData(masks.data(), nullptr, nullptr, 0, nullptr), SPEC_ERR_FAIL);
    // A count of 0 decides the answer before the mask list or any variable address matters, so
    // even a call with everything null gets the same code.
    EXPECT_EQ(InitData(nullptr, nullptr, nullptr, 0, nullptr), SPEC_ERR_FAIL);
    EXPECT_EQ(hooks::allocation_count(), 0);
    EXPECT_TRUE(log_.entries().empty());

    hooks::fail_allocation(3);  // the pointer array
    // The missing maximum address does not stop the other two variables from being set to null,
    // nor does it change the code of the failed allocation.
    EXPECT_EQ(InitData(masks.data(), &min_, nullptr, 3, &data_), SPEC_ERR_FAIL);
    hooks::fail_allocation(0);
    EXPECT_EQ(log_.entries(),
              std::vector<LogEntry>{error_entry("normalizedMaskData is already empty.\n")});
    EXPECT_EQ(min_, nullptr);
    EXPECT_EQ(data_, nullptr);

    // The log is compared as a whole, so the entry from the previous call has to go first.
    log_.clear();
    EXPECT_EQ(InitData(nullptr, &min_, &max_, 2, nullptr), SPEC_ERR_DATA);
    EXPECT_EQ(log_.entries(), std::vector<LogEntry>{error_entry("Error on initMaskData -2\n")});
}

TEST_F(InitDataTest, NullMaskListIsReportedAsUnusableData) {
    // InitData returns SPEC_ERR_DATA for each failure of the preparation step tested here; only
    // the number in the log tells them apart: -2 for a null list, -3 for a non-positive mean, -1
    // for a failed scratch allocation.
    EXPECT_EQ(init(nullptr, 2), SPEC_ERR_DATA);
    EXPECT_EQ(log_.entries(), std::vector<LogEntry>{error_entry("Error on initMaskData -2\n")});
    expect_variables_null();
}

TEST_F(InitDataTest, NonPositiveMaskMeanFailsAndLeavesVariablesNull) {
    auto masks = crossing_masks();
    masks[2] = make_mask("bad", "bad", 1, std::vector<double>(SPEC_VISIBLE_LEN, 0.0));
    EXPECT_EQ(init(masks.data(), 3), SPEC_ERR_DATA);
    EXPECT_EQ(log_.entries(), std::vector<LogEntry>{error_entry("Error on initMaskData -3\n")});
    expect_variables_null();
}

TEST_F(InitDataTest, HandsOverArraysFilledAsThePreparationFillsThem) {
    const auto masks = crossing_masks();
    speclight::test::PreparedMasks prepared;
    // Has to be an ASSERT: after a failure the variables are null, and the comparisons below would
    // read through them.
    ASSERT_EQ(init(masks.data(), 3), SPEC_OK);
    // From here on the blocks are the caller's; PreparedMasks frees them one by one.
    prepared.min = min_;
    prepared.max = max_;
    prepared.data = data_;
    prepared.count = 3;
    EXPECT_TRUE(log_.entries().empty());

    Outputs expected(masks.size());
    ASSERT_EQ(expected.prepare(masks), SPEC_OK);
    // Copies the full length rather than just 0..370, so the zeroed tail of each handed-over block
    // is compared too.
    const auto as_vector = [](const double* p) {
        return std::vector<double>(p, p + SPEC_VISIBLE_LEN);
    };
    EXPECT_EQ(as_vector(min_), expected.min);
    EXPECT_EQ(as_vector(max_), expected.max);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(as_vector(data_[i]), expected.arrays[i]) << "mask " << i;
}

TEST_F(InitDataTest, EveryAllocationFailureReleasesAndLeavesVariablesNull) {
    // Allocation order: minimum, maximum, pointer array, one array per mask, then the
    // preparation's scratch of means. Leaks show under LeakSanitizer.
    const auto masks = crossing_masks();
    constexpr uint16_t kCount = 3;
    const std::vector<LogEntry> no_pointer_array = {
        error_entry("normalizedMaskData is already empty.\n")};
    long n = 1;
    // Fails the first allocation, then the second, and so on until a run succeeds. With three
    // masks, 1 to 3 hit the envelopes and the pointer array, 4 to 6 the arrays per mask and 7 the
    // scratch; 8 finds nothing left to fail.
    for (;; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        log_.clear();
        // Old pointers are put back before each run so that the null check proves this run cleared
        // them.
        min_ = max_ = &old_block_;
        data_ = &old_array_;
        hooks::fail_allocation(n);
        const int32_t result = init(masks.data(), kCount);
        hooks::fail_allocation(0);
        if (result == SPEC_OK) break;

        expect_variables_null();
        // A failure of any of the first three requests gives the same log text, although it names
        // only the mask data. A failed array per mask, the next group, is not logged at all.
        if (n <= 3) {
            EXPECT_EQ(result, SPEC_ERR_FAIL);
            EXPECT_EQ(log_.entries(), no_pointer_array);
        } else if (n <= 3 + kCount) {
            EXPECT_EQ(result, SPEC_ERR_FAIL);
            EXPECT_TRUE(log_.entries().empty());
        } else {
            EXPECT_EQ(result, SPEC_ERR_DATA);
            EXPECT_EQ(log_.entries(),
                      std::vector<LogEntry>{error_entry("Error on initMaskData -1\n")});
        }
        // Stops the loop if InitData keeps failing for some other reason; success is expected at
        // 8, well below the limit.
        ASSERT_LT(n, 20) << "InitData never succeeded";
    }
    // An EXPECT rather than an ASSERT, so that a wrong count still lets the owner below take the
    // blocks of the successful run.
    EXPECT_EQ(n, 3 + kCount + 2);  // every allocation was tried once
    speclight::test::PreparedMasks owner;
    owner.min = min_;
    owner.max = max_;
    owner.data = data_;
    owner.count = kCount;
}

}  // namespace
