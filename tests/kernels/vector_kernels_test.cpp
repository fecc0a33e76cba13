// The vectorised kernels give the bits of the plain loops they replace, for every row
// count, mask count and range, including the short tails that run outside the vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "masks/distance_kernel.h"
#include "speclight.h"
#include "spectrum/measurement_kernel.h"
#include "spectrum/reconstruction.h"

namespace {

// Values are uniform in [lo, hi) and come from the caller's generator, which moves on with each
// draw. The order of calls in a test therefore fixes its data: inserting a draw changes what comes
// after it.
std::vector<double> random_values(std::mt19937_64& rng, std::size_t n, double lo, double hi) {
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<double> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

// The assertions inside return from this helper alone, so a failure skips its remaining row counts
// while the caller still goes on to its other white balance.
void check_every_row_count(const std::vector<double>& matrix, const std::vector<double>& white,
                           const std::vector<double>& values);

// A unit white balance takes a road of its own (the product by 1 is left out): both roads,
// with a signed zero, an infinity and a NaN among the terms.
TEST(ReconstructionKernel, EveryRowCountGivesThePlainLoopsBits) {
    for (const bool unit_white : {false, true}) {
        SCOPED_TRACE(unit_white ? "unit white balance" : "white balance");
        // Seeding inside the loop gives both roads the same matrix and channel values.
        std::mt19937_64 rng(7);
        auto matrix = random_values(rng, SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT, -3.0, 3.0);
        // The matrix is stored row by row, so this is row 57, channel 2. The infinity reaches that
        // row's sum and the NaN below reaches row 402; the other rows stay finite.
        matrix[57 * SPEC_CHANNEL_COUNT + 2] = INFINITY;
        matrix[402 * SPEC_CHANNEL_COUNT + 9] = NAN;
        auto white = random_values(rng, SPEC_CHANNEL_COUNT, 0.5, 1.5);
        // The random white balance is drawn even when it is replaced here, so the channel values
        // drawn next do not depend on the road.
        if (unit_white) white.assign(SPEC_CHANNEL_COUNT, 1.0);
        auto values = random_values(rng, SPEC_CHANNEL_COUNT, -100.0, 1000.0);
        values[3] = -0.0;  // a signed zero term must keep the plain loop's sign rules
        check_every_row_count(matrix, white, values);
    }
}

void check_every_row_count(const std::vector<double>& matrix, const std::vector<double>& white,
                           const std::vector<double>& values) {
    std::vector<double> expected(SPEC_SPECTRUM_LEN);
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        double sum = 0.0;
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            // The grouping and the channel order are part of the expected result: floating-point
            // products and sums round at each step, so another grouping could change the last bit.
            sum += (matrix[k * SPEC_CHANNEL_COUNT + i] * values[i]) * white[i];
        }
        expected[k] = sum;
    }
    for (int rows = 0; rows <= SPEC_SPECTRUM_LEN; ++rows) {
        // The fill value 42.0 shows which rows were written. With rows = 0 the byte comparison
        // covers nothing and the loop after it expects all entries still at 42.0.
        std::vector<double> spectrum(SPEC_SPECTRUM_LEN, 42.0);
        speclight::spectrum::reconstruct_rows(matrix.data(), white.data(), values.data(),
                                              spectrum.data(), rows);
        // Bytes are compared because row 402 is NaN, which is unequal to itself under ==, and
        // because == would accept 0.0 for -0.0.
        ASSERT_EQ(std::memcmp(spectrum.data(), expected.data(), sizeof(double) * rows), 0)
            << rows << " rows";
        for (int k = rows; k < SPEC_SPECTRUM_LEN; ++k) ASSERT_EQ(spectrum[k], 42.0) << rows;
    }
}

// Tells 0.0 from -0.0 and accepts a NaN with the same bits, which == does not. An infinite row
// times a zero weight would give such a NaN in X, Y or Z.
bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The measurement's own pass: the visible rows, the tristimulus sums and the range sum, each
// with the bits of the documented plain loops. The range sum stops at row 370 although the
// same running sums go on to row 400: an infinite entry just past the range must reach X, Y
// and Z but not the range sum.
TEST(MeasurementKernel, VisibleRowsAndSumsGiveThePlainLoopsBits) {
    struct Case {
        const char* name;
        int infinite_row;  // -1: none
        bool unit_white;
    };
    const Case kCases[] = {
        {"finite", -1, false},
        {"finite, unit white balance", -1, true},
        {"infinite entry in the first row past the range", SPEC_MASK_RANGE_END + 1, false},
        {"infinite entry in the last row of the range", SPEC_MASK_RANGE_END, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 rng(3);
        auto param = std::make_unique<spec_param_from_xml_t>();
        auto matrix = random_values(rng, SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT, -2.0, 3.0);
        if (c.infinite_row >= 0) matrix[c.infinite_row * SPEC_CHANNEL_COUNT + 4] = INFINITY;
        std::memcpy(param->calibration_matrix, matrix.data(), sizeof param->calibration_matrix);
        auto white = random_values(rng, SPEC_CHANNEL_COUNT, 0.5, 1.5);
        if (c.unit_white) white.assign(SPEC_CHANNEL_COUNT, 1.0);
        std::memcpy(param->white_balance_data, white.data(), sizeof param->white_balance_data);
        const auto values = random_values(rng, SPEC_CHANNEL_COUNT, 0.0, 50.0);

        std::vector<double> expected(SPEC_SPECTRUM_LEN);
        ASSERT_EQ(spec_calculate_spectrum(param->calibration_matrix, param->white_balance_data,
                                          values.data(), expected.data()),
                  SPEC_OK);
        double X = 0.0, Y = 0.0, Z = 0.0, range_sum = 0.0;
        for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
            X += SpectrumToXYZ_380_780[k][0] * expected[k];
            Y += SpectrumToXYZ_380_780[k][1] * expected[k];
            Z += SpectrumToXYZ_380_780[k][2] * expected[k];
            if (k <= SPEC_MASK_RANGE_END) range_sum += expected[k];
        }
        // Checks the fixture itself: with the infinite entry in row 371 the range sum must be
        // finite, with it in row 370 it must not. Otherwise the comparison below would prove
        // nothing about where the range stops.
        ASSERT_EQ(std::isfinite(range_sum), c.infinite_row != SPEC_MASK_RANGE_END);

        std::vector<double> spectrum(SPEC_VISIBLE_LEN);
        speclight::spectrum::VisibleSums sums;
        speclight::spectrum::reconstruct_visible(*param, values.data(), spectrum.data(), sums);
        EXPECT_EQ(std::memcmp(spectrum.data(), expected.data(), sizeof(double) * SPEC_VISIBLE_LEN),
                  0);
        EXPECT_TRUE(same_bits(sums.X, X)) << sums.X << " " << X;
        EXPECT_TRUE(same_bits(sums.Y, Y)) << sums.Y << " " << Y;
        EXPECT_TRUE(same_bits(sums.Z, Z)) << sums.Z << " " << Z;
        EXPECT_TRUE(same_bits(sums.range_sum, range_sum)) << sums.range_sum << " " << range_sum;
    }
}

TEST(DistanceKernel, EveryMaskCountAndRangeGivesThePlainLoopsBits) {
    std::mt19937_64 rng(11);
    constexpr int kMasks = 19;
    std::vector<std::vector<double>> arrays;
    std::vector<double*> data;
    for (int i = 0; i < kMasks; ++i) {
        arrays.push_back(random_values(rng, SPEC_VISIBLE_LEN, -0.02, 0.02));
        // The pointers stay valid while `arrays` grows: reallocation moves the inner vectors, and
        // a moved vector keeps its heap buffer.
        data.push_back(arrays.back().data());
    }
    const auto measured = random_values(rng, SPEC_VISIBLE_LEN, -0.02, 0.02);
    const auto spectrum = random_values(rng, SPEC_VISIBLE_LEN, -1.0, 5.0);
    const double denominator = 1.7 + SPEC_EPS;
    // Ranges are [start, end) for differences: 0..1 has a single one, 5..9 four, 100..107 seven,
    // and 0..400 needs the spectrum's last visible entry, 400.
    const int ranges[][2] = {{0, 370}, {0, 1}, {5, 9}, {3, 400}, {100, 107}, {0, 400}};
    for (const auto& range : ranges) {
        const int start = range[0], end = range[1];
        // The divisor counts points, one more than the differences: 5..9 gives 5 x 100 + 1e-6 =
        // 500.000001.
        const double divisor = (end - start + 1) * 100 + 1e-6;
        for (int count = 1; count <= kMasks; ++count) {
            std::vector<double> distances(kMasks, -1.0);
            speclight::masks::mask_distances(
                measured.data(), static_cast<uint16_t>(start), static_cast<uint16_t>(end),
                data.data(), static_cast<uint16_t>(count), divisor, distances.data());
            for (int i = 0; i < kMasks; ++i) {
                if (i >= count) {
                    ASSERT_EQ(distances[i], -1.0) << "wrote past the last mask";
                    continue;
                }
                // `measured` starts at the range's first difference while the mask is indexed from
                // 0: for 5..9, measured[0] meets data[i][5].
                double sum = 0.0;
                for (int j = start; j < end; ++j)
                    sum += std::fabs(measured[j - start] - data[i][j]);
                ASSERT_EQ(distances[i], sum / divisor)
                    << "mask " << i << " of " << count << ", range " << start << ".." << end;
            }

            // The measurement's form: the differences made from the spectrum on the way.
            if (start != 0) continue;
            // This form takes no start, so only the ranges beginning at 0 reach it.
            std::vector<double> made(SPEC_VISIBLE_LEN, -1.0), made_distances(kMasks, -1.0);
            speclight::masks::mask_distances_from_spectrum(
                spectrum.data(), denominator, static_cast<uint16_t>(end), made.data(), data.data(),
                static_cast<uint16_t>(count), divisor, made_distances.data());
            for (int j = 0; j < end; ++j) {
                ASSERT_EQ(made[j], (spectrum[j] - spectrum[j + 1]) / denominator) << j;
            }
            ASSERT_EQ(made[end], -1.0) << "wrote past the range";
            for (int i = 0; i < kMasks; ++i) {
                double sum = 0.0;
                // Uses `made`, just checked against its definition, so a mismatch here lies in the
                // distance and not in the differences.
                for (int j = 0; j < end; ++j) sum += std::fabs(made[j] - data[i][j]);
                ASSERT_EQ(made_distances[i], i < count ? sum / divisor : -1.0)
                    << "mask " << i << " of " << count << " from the spectrum, range 0.." << end;
            }
        }
    }
}

}  // namespace
