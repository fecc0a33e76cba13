// evaluate's errors of single samples: signed, measured minus true, each in its own unit,
// and the samples it rescales to the calibration's integration time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration/evaluation.h"
#include "calibration/loaded_calibration.h"
#include "cli_runner.h"
#include "common/channel_order.h"
#include "io/samples_file.h"
#include "model/reference_colorimetry.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

// The example's first sample (incandescent light of 50 lx), without its truth.
Sample first_example_sample() {
    Sample sample =
        read_samples_file(test::source_path("data/samples/example.csv"), default_channel_order())
            .samples.front();
    sample.source.clear();  // no spectral error: only the truth columns count here
    sample.true_lux.reset();
    sample.true_cct_k.reset();
    return sample;
}

// Truths of half and twice what the sample measures, so that every error is exact and its
// sign known: a reading too high is a positive error in K and %, a negative one in mired.
TEST(Evaluation, ErrorsAreMeasuredMinusTrueInKelvinMiredAndPerCentOfTheTruth) {
    const LoadedCalibration calibration =
        LoadedCalibration::load(test::source_path(test::kExampleCalibration));
    std::vector<std::string> skipped;
    const Sample plain = first_example_sample();
    const std::vector<SampleEvaluation> measured =
        evaluate_samples(calibration, {plain}, "s.csv", 100, 999, skipped);
    ASSERT_EQ(measured.size(), 1u);
    const SampleMeasurement& m = measured[0].measurement;
    ASSERT_TRUE(m.valid);
    EXPECT_FALSE(measured[0].cct_error_percent || measured[0].lux_error_percent);

    std::vector<Sample> samples(2, plain);
    samples[0].name = "read too high";
    samples[0].true_cct_k = m.cct_k / 2.0;
    samples[0].true_lux = m.output.lux / 2.0;
    samples[1].name = "read too low";
    samples[1].true_cct_k = m.cct_k * 2.0;
    samples[1].true_lux = m.output.lux * 2.0;
    const std::vector<SampleEvaluation> e =
        evaluate_samples(calibration, samples, "s.csv", 100, 999, skipped);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(*e[0].cct_error_kelvin, m.cct_k / 2.0);
    EXPECT_EQ(*e[0].cct_error_mired, -mired(m.cct_k));
    EXPECT_EQ(*e[0].cct_error_percent, 100.0);
    EXPECT_EQ(*e[0].lux_error_percent, 100.0);
    EXPECT_EQ(*e[1].cct_error_kelvin, -m.cct_k);
    EXPECT_EQ(*e[1].cct_error_mired, mired(m.cct_k) / 2.0);
    EXPECT_EQ(*e[1].cct_error_percent, -50.0);
    EXPECT_EQ(*e[1].lux_error_percent, -50.0);
}

// A sample is rescaled when it integrated for another number of steps than the
// calibration's (ATIME + 1) × (ASTEP + 1), whichever register differs.
TEST(Evaluation, SamplesOfAnotherIntegrationTimeAreRescaled) {
    const LoadedCalibration calibration =
        LoadedCalibration::load(test::source_path(test::kExampleCalibration));
    const struct Case {
        const char* name;
        int atime, astep;
        bool rescaled;
    } kCases[] = {
        {"the calibration's", 100, 999, false},
        {"another ATIME", 50, 999, true},
        {"another ASTEP", 100, 499, true},
        {"both other, the same steps", 1, 50499, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Sample sample = first_example_sample();
        sample.atime = c.atime;
        sample.astep = c.astep;
        std::vector<std::string> skipped;
        const std::vector<SampleEvaluation> e =
            evaluate_samples(calibration, {sample}, "s.csv", 100, 999, skipped);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].rescaled, c.rescaled);
        EXPECT_EQ(rescaled_warning(e, 100, 999, "the file").empty(), !c.rescaled);
    }
}

}  // namespace
}  // namespace speclight::host
