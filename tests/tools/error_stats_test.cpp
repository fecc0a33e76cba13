// The summaries every table of fit, evaluate and lots shows: median, 95th percentile and
// worst of a set of signed errors, at exact values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration/error_stats.h"

namespace speclight::host {
namespace {

std::vector<NamedError> named(const std::vector<double>& errors) {
    std::vector<NamedError> named;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        named.push_back({"s" + std::to_string(i + 1), errors[i]});
    }
    return named;
}

TEST(ErrorStats, SummariesOfMagnitudesWithTheWorstSigned) {
    const struct Case {
        const char* name;
        std::vector<double> errors;
        double median_abs, p95_abs, worst;
        const char* worst_name;
    } kCases[] = {
        {"none", {}, 0.0, 0.0, 0.0, ""},
        {"one", {-2.0}, 2.0, 2.0, -2.0, "s1"},
        // Position 0.95 × 10 = 9.5: halfway between the two largest magnitudes.
        {"magnitudes 0..10, shuffled and signed",
         {3.0, -10.0, 0.0, 7.0, -1.0, 9.0, 2.0, -5.0, 8.0, 4.0, -6.0},
         5.0,
         9.5,
         -10.0,
         "s2"},
        // The worst is the largest magnitude, not the largest error.
        {"a negative worst", {1.0, -3.0, 2.0}, 2.0, 2.9, -3.0, "s2"},
        // 0.95 × 3 is a little below 2.85 in binary: so is the percentile.
        {"an even count", {4.0, -1.0, 2.0, -3.0}, 2.5, 3.8499999999999996, 4.0, "s1"},
        {"equal magnitudes: the first", {-2.0, 2.0, 1.0}, 2.0, 2.0, -2.0, "s1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ErrorSummary s = summarise(named(c.errors));
        EXPECT_EQ(s.count, c.errors.size());
        EXPECT_EQ(s.median_abs, c.median_abs);
        EXPECT_EQ(s.p95_abs, c.p95_abs);
        EXPECT_EQ(s.worst, c.worst);
        EXPECT_EQ(s.worst_name, c.worst_name);
    }
}

// Linear between the sorted values at p (n − 1); p is clamped to 0..1.
TEST(ErrorStats, PercentileInterpolatesBetweenSortedValues) {
    const std::vector<double> values = {30.0, 10.0, 20.0, 40.0, 0.0};
    const struct Case {
        double p;
        double expected;
    } kCases[] = {{0.0, 0.0},  {0.25, 10.0}, {0.5, 20.0}, {0.95, 38.0},
                  {1.0, 40.0}, {1.5, 40.0},  {-1.0, 0.0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.p);
        EXPECT_EQ(percentile(values, c.p), c.expected);
    }
    EXPECT_EQ(percentile({}, 0.5), 0.0);
}

}  // namespace
}  // namespace speclight::host
