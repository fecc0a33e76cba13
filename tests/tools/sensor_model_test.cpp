// The modelled sensor: counts from a spectrum, the gain and timing registers, shot noise.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "cli_runner.h"
#include "common/data_paths.h"
#include "common/tool_error.h"
#include "io/csv_table.h"
#include "model/light_sources.h"
#include "model/reference_colorimetry.h"
#include "model/sensor_model.h"

namespace speclight::host {
namespace {

class SensorModelTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        model_ = new SensorModel(load_sensor_model(default_sensor_model_path()));
    }
    static void TearDownTestSuite() {
        delete model_;
        model_ = nullptr;
    }
    static const SensorModel& model() { return *model_; }

  private:
    static SensorModel* model_;
};
SensorModel* SensorModelTest::model_ = nullptr;

TEST(SensorRegisters, FullScaleIsTheStepCountUpTo65535) {
    struct Case {
        int atime, astep;
        uint32_t full_scale;
    } const kCases[] = {{0, 0, 1},           {29, 599, 18000},  {71, 499, 36000}, {100, 999, 65535},
                        {255, 65535, 65535}, {0, 65534, 65535}, {1, 32766, 65534}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.atime) + "/" + std::to_string(c.astep));
        EXPECT_EQ(full_scale_counts(c.atime, c.astep), c.full_scale);
    }
}

// The library divides by the factor of the same code: what the sensor multiplies, the
// normalisation takes out again.
TEST(SensorRegisters, GainFactorsAreTheLibrarys) {
    EXPECT_EQ(gain_factor(0), 0.5);
    EXPECT_EQ(gain_factor(10), 512.0);
    for (int code = 0; code <= kMaxGainCode; ++code) {
        EXPECT_EQ(gain_factor(code), spec_calculate_gain_value(static_cast<uint8_t>(code)));
    }
}

TEST(SensorRegisters, OutOfRangeExposureIsRefused) {
    EXPECT_THROW(check_exposure({11, 0, 0}), ToolError);
    EXPECT_THROW(check_exposure({-1, 0, 0}), ToolError);
    EXPECT_THROW(check_exposure({0, 256, 0}), ToolError);
    EXPECT_THROW(check_exposure({0, 0, 65536}), ToolError);
    EXPECT_NO_THROW(check_exposure({10, 255, 65535}));
}

// Independent of the model code: Σ responsivity × 1 W/m²/nm, summed here from the CSV.
TEST_F(SensorModelTest, MeanCountsFollowTheScaleConstant) {
    const CsvTable table = CsvTable::read(default_sensor_model_path());
    Spectrum flat{};
    flat.fill(1.0);
    const Exposure exposure{3, 29, 599};
    const auto means = mean_counts(model(), flat, exposure);
    for (const char* channel : {"F1", "F5", "NIR", "Clear"}) {
        SCOPED_TRACE(channel);
        const std::size_t column = table.column(channel);
        double sum = 0.0;
        for (const CsvRow& row : table.rows()) sum += table.number(row, column);
        const int id = std::string(channel) == "Clear" ? 9
                       : std::string(channel) == "NIR" ? 8
                                                       : channel[1] - '1';
        EXPECT_NEAR(means[id], kCountsPerWattStep * 4.0 * 18000.0 * sum, 1e-9 * means[id]);
    }
}

// Counts at any gain, normalised the library's way, give the same channel values up to the
// rounding of each count to a whole number.
TEST_F(SensorModelTest, LibraryNormalisationUndoesTheGain) {
    const Spectrum light = scaled_to_lux(planck_spectrum(4000.0), 200.0, "test");
    spec_cct_and_lux_input_t reference_input{};
    double reference[SPEC_CHANNEL_COUNT];
    const ChannelCounts at_gain_10 = simulate_counts(model(), light, {10, 100, 999}, nullptr);
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) reference_input.counts[i] = at_gain_10[i];
    ASSERT_EQ(spec_calculate_basic_values(&reference_input, 0, 10, reference), SPEC_OK);
    for (int code = 6; code < 10; ++code) {
        SCOPED_TRACE(code);
        const ChannelCounts counts = simulate_counts(model(), light, {code, 100, 999}, nullptr);
        spec_cct_and_lux_input_t input{};
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) input.counts[i] = counts[i];
        double values[SPEC_CHANNEL_COUNT];
        ASSERT_EQ(spec_calculate_basic_values(&input, 0, static_cast<uint8_t>(code), values),
                  SPEC_OK);
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            ASSERT_GT(counts[i], 40u);
            // Half a count at either gain.
            const double tolerance = 0.5 / (gain_factor(code) * 250.0) + 0.5 / (512.0 * 250.0);
            EXPECT_NEAR(values[i], reference[i], tolerance) << "channel " << i;
        }
    }
}

TEST_F(SensorModelTest, CountsSaturateAtFullScale) {
    const Spectrum light = scaled_to_lux(planck_spectrum(2700.0), 100000.0, "test");
    const ChannelCounts counts = simulate_counts(model(), light, {10, 29, 599}, nullptr);
    for (const uint32_t count : counts) EXPECT_EQ(count, 18000u);
}

TEST_F(SensorModelTest, AutomaticGainKeepsTheBrightestChannelWithin80Percent) {
    for (const double lux : {5.0, 300.0, 20000.0}) {
        SCOPED_TRACE(lux);
        const Spectrum light = scaled_to_lux(planck_spectrum(3000.0), lux, "test");
        const int code = auto_gain_code(model(), light, 100, 999);
        const auto brightest = [&](int c) {
            const auto means = mean_counts(model(), light, {c, 100, 999});
            return *std::max_element(means.begin(), means.end());
        };
        if (code > 0) {
            EXPECT_LE(brightest(code), 0.8 * 65535);
        }
        if (code < kMaxGainCode) {
            EXPECT_GT(brightest(code + 1), 0.8 * 65535);
        }
    }
}

TEST(ShotNoise, IsPoissonAndRepeatsForASeed) {
    for (const double mean : {3.0, 40.0, 900.0}) {
        SCOPED_TRACE(mean);
        ShotNoise noise(42);
        ShotNoise again(42);
        constexpr int kDraws = 40000;
        double sum = 0.0;
        double sum_squares = 0.0;
        for (int i = 0; i < kDraws; ++i) {
            const double x = static_cast<double>(noise.draw(mean));
            ASSERT_EQ(x, static_cast<double>(again.draw(mean)));
            sum += x;
            sum_squares += x * x;
        }
        const double sample_mean = sum / kDraws;
        const double sample_variance = sum_squares / kDraws - sample_mean * sample_mean;
        // Five standard errors of the mean and (roughly) of the variance.
        EXPECT_NEAR(sample_mean, mean, 5.0 * std::sqrt(mean / kDraws));
        EXPECT_NEAR(sample_variance, mean, 5.0 * mean * std::sqrt(2.0 / kDraws) + 0.05);
    }
}

TEST(SensorModelFile, NamesAMissingChannelOrWavelength) {
    const std::string path = test::make_temp_dir("model") + "/short_model.csv";
    {
        std::ofstream out(path);
        out << "wavelength_nm,F1,F2,F3,F4,F5,F6,F7,F8,NIR,Clear\n";
        for (int nm = 380; nm <= 500; ++nm) out << nm << ",1,1,1,1,1,1,1,1,1,1\n";
    }
    try {
        load_sensor_model(path);
        ADD_FAILURE() << "no error";
    } catch (const ToolError& error) {
        EXPECT_EQ(std::string(error.what()),
                  path +
                      ": the responsivity ends at 500 nm; it needs every nanometre from 380 "
                      "to 1000 nm");
    }
    {
        std::ofstream out(path);
        out << "wavelength_nm,F1,F2,F3,F4,F5,F6,F7,F8,Clear\n380,1,1,1,1,1,1,1,1,1\n";
    }
    try {
        load_sensor_model(path);
        ADD_FAILURE() << "no error";
    } catch (const ToolError& error) {
        EXPECT_EQ(std::string(error.what()), path + ":1: no column 'NIR' in the header");
    }
}

}  // namespace
}  // namespace speclight::host
