// The crosstalk fit on a sensor whose visible filters leak in the near infrared: the
// search lowers the cross-validated error, gives the same bits every run, and what `fit`
// keeps is never worse than no correction on held-out incandescent light and daylight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "calibration/crosstalk_fit.h"
#include "calibration/reading_measurement.h"
#include "cli_runner.h"
#include "io/count_columns.h"
#include "io/training_set.h"
#include "model/generated_counts.h"
#include "model/light_list.h"
#include "model/reference_colorimetry.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

using test::source_path;

// The bundled model with a near-infrared pass band in every visible filter: from 750 nm
// (rising over 30 nm) a leak of 3 % of the filter's peak, shaped by the silicon (Clear).
SensorModel leaky_model() {
    SensorModel model = load_sensor_model(source_path("data/sensor/as7341_responsivity.csv"));
    const Spectrum& clear = model.responsivity[9];
    const double clear_peak = *std::max_element(clear.begin(), clear.end());
    for (int id = 0; id < 8; ++id) {
        Spectrum& r = model.responsivity[id];
        const double peak = *std::max_element(r.begin(), r.end());
        for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
            const double ramp = std::clamp((kFirstNm + k - 750.0) / 30.0, 0.0, 1.0);
            r[k] += 0.03 * peak * clear[k] / clear_peak * ramp;
        }
    }
    return model;
}

std::vector<ReferenceSample> training_of(const SensorModel& model, const std::string& list) {
    std::vector<ReferenceSample> samples;
    for (const Light& light : read_light_list(source_path(list), LightUse::kModelledCounts)) {
        ReferenceSample sample;
        sample.name = light.name;
        sample.type = light.type;
        sample.cct_k = light.cct_k;
        sample.spectrum = light.irradiance;
        sample.reading = counts_of_light(model, light, 100, 999, nullptr, true);
        samples.push_back(std::move(sample));
    }
    return samples;
}

struct HeldOut {
    double cct = 0.0;  // mean |error| in per cent
    double lux = 0.0;
};

HeldOut held_out(const Calibration& calibration, const SensorModel& model) {
    LoadedCalibration sensor(calibration);
    HeldOut h;
    int n = 0;
    for (const Light& light : read_light_list(source_path("data/samples/example_lights.csv"),
                                              LightUse::kModelledCounts)) {
        if (light.type != "incandescent" && light.type != "daylight") continue;
        const CountReading reading = counts_of_light(model, light, 100, 999, nullptr, false);
        const SampleMeasurement m = measure_reading(sensor, reading);
        const double true_cct = reference_cct(tristimulus(light.irradiance)).cct_k;
        h.cct += std::fabs(m.cct_k - true_cct) / true_cct * 100.0;
        h.lux += std::fabs(m.lux - light.lux) / light.lux * 100.0;
        ++n;
    }
    h.cct /= n;
    h.lux /= n;
    return h;
}

TEST(CrosstalkFit, OnALeakySensorNeverLosesToNoCorrection) {
    const SensorModel model = leaky_model();
    const auto training = training_of(model, "data/calibration/example_training_lights.csv");
    const auto masks = training_of(model, "data/calibration/example_mask_lights.csv");
    FitSettings settings;
    const CrosstalkFit crosstalk = fit_crosstalk(training, settings);
    // The search finds coefficients that lower the cross-validated score.
    EXPECT_LT(crosstalk.fitted.score, crosstalk.without.score);
    EXPECT_LE(crosstalk.with.score, crosstalk.without.score);

    const HeldOut off = held_out(fit_calibration(training, masks, settings).calibration, model);
    settings.x_talk_nir_clear_to_fx = crosstalk.x_talk_nir_clear_to_fx;
    settings.spec_value_scaling = crosstalk.spec_value_scaling;
    const HeldOut fitted = held_out(fit_calibration(training, masks, settings).calibration, model);
    RecordProperty("held_out_cct_off", std::to_string(off.cct));
    RecordProperty("held_out_cct_fit", std::to_string(fitted.cct));
    RecordProperty("held_out_lux_off", std::to_string(off.lux));
    RecordProperty("held_out_lux_fit", std::to_string(fitted.lux));
    EXPECT_LE(fitted.cct, off.cct * 1.02);
    EXPECT_LE(fitted.lux, off.lux * 1.02);
}

TEST(CrosstalkFit, GivesTheSameBitsEveryRun) {
    const SensorModel model = leaky_model();
    const auto training = training_of(model, "data/calibration/example_training_lights.csv");
    CrosstalkSearch search;
    search.max_scorings = 150;
    const CrosstalkFit a = fit_crosstalk(training, FitSettings(), search);
    const CrosstalkFit b = fit_crosstalk(training, FitSettings(), search);
    EXPECT_EQ(0,
              std::memcmp(a.fitted_x_talk.data(), b.fitted_x_talk.data(), sizeof a.fitted_x_talk));
    EXPECT_EQ(
        0, std::memcmp(a.fitted_scaling.data(), b.fitted_scaling.data(), sizeof a.fitted_scaling));
    EXPECT_EQ(a.fitted.score, b.fitted.score);
    // Something moved: the search did not stop where it began.
    EXPECT_TRUE(std::any_of(a.fitted_x_talk.begin(), a.fitted_x_talk.end(),
                            [](double k) { return k != 0.0; }));
}

// The bundled sensor model, whose visible filters leak in the near infrared, and its
// training set of the example's lights.
std::vector<ReferenceSample> bundled_training(const SensorModel& model) {
    return training_of(model, "data/calibration/example_training_lights.csv");
}

TEST(CrosstalkFit, ScoresACorrectionOnUnitsTrimmedAsTheLineTrimsThem) {
    const SensorModel nominal =
        load_sensor_model(source_path("data/sensor/as7341_responsivity.csv"));
    const auto training = bundled_training(nominal);
    CrosstalkSearch nominal_only;
    nominal_only.trimmed_units = 0;
    const CrosstalkSearch with_units;  // four units of 5 % sensitivity spread
    FitSettings off;
    // Without the correction a trim undoes a sensitivity: the units read as the nominal one
    // (to the rounding of their counts).
    const HeldOutErrors a = held_out_errors(training, off, nominal_only);
    const HeldOutErrors b = held_out_errors(training, off, with_units);
    EXPECT_EQ(b.count, 5 * a.count);
    EXPECT_NEAR(b.score, a.score, 0.01 * a.score);
    // Large coefficients that cancel the nominal unit's leak (what a search on it alone
    // finds) amplify the units' sensitivity differences past what the trim can undo.
    FitSettings large = off;
    large.x_talk_nir_clear_to_fx = {-9.93, 0, 4.86, 0, 0, -4.73, 8.25, -11.02, 0, 0};
    const double alone = held_out_errors(training, large, nominal_only).score;
    const double trimmed = held_out_errors(training, large, with_units).score;
    RecordProperty("large_alone", std::to_string(alone));
    RecordProperty("large_trimmed", std::to_string(trimmed));
    EXPECT_GT(trimmed, 2.0 * alone);
}

TEST(CrosstalkFit, TrimsUnderTheTrainingLightShapedLikeIlluminantA) {
    const SensorModel nominal =
        load_sensor_model(source_path("data/sensor/as7341_responsivity.csv"));
    CrosstalkSearch search;
    search.max_scorings = 1;  // the set-up alone
    const CrosstalkFit fit = fit_crosstalk(bundled_training(nominal), FitSettings(), search);
    // Not F12, whose three lines sit on the locus nearer 2856 K than any Planckian of the list.
    EXPECT_EQ(fit.trim_reference, "planck_3000");
    EXPECT_EQ(fit.trimmed_units, 4);
    EXPECT_EQ(fit.drawn_units, 0u);
}

TEST(CrosstalkFit, DrawnUnitsReadTheSameLightsOrAreRefused) {
    const SensorModel nominal =
        load_sensor_model(source_path("data/sensor/as7341_responsivity.csv"));
    SensorModel drawn = nominal;
    apply_unit(drawn, draw_unit(nominal, 1001));
    const auto training = bundled_training(nominal);
    CrosstalkSearch search;
    search.trimmed_units = 0;
    search.unit_training.push_back({"unit_1001/training.csv", bundled_training(drawn)});
    EXPECT_EQ(held_out_errors(training, FitSettings(), search).count, 2 * training.size());

    std::vector<ReferenceSample>& unit = search.unit_training.front().samples;
    unit[3].name = "somewhere_else";
    unit[3].line = 5;
    EXPECT_EQ(test::error_of([&] { held_out_errors(training, FitSettings(), search); }),
              "unit_1001/training.csv:5: field name: 'somewhere_else' where the training "
              "set has '" +
                  training[3].name +
                  "'; a unit's training set reads the same lights in the same order, with "
                  "counts");
    unit.pop_back();
    unit[3].name = training[3].name;
    EXPECT_NE(test::error_of([&] { held_out_errors(training, FitSettings(), search); })
                  .find("unit_1001/training.csv: has " + std::to_string(training.size() - 1) +
                        " lights where the training set has " + std::to_string(training.size())),
              std::string::npos);
}

}  // namespace
}  // namespace speclight::host
