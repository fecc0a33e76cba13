// The modelled sensor: counts from a spectrum, the gain and timing registers, shot noise,
// dark offset and read noise, the near-infrared leak, a cover window, unit-to-unit variation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "common/channel_order.h"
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

// A measured responsivity over a wider range than 380..1000 nm (a monochromator run from
// 350 to 1050 nm) is the same model: the rows outside the grid are not read.
TEST(SensorModelFile, RowsBeyondTheGridAreNotRead) {
    const std::string dir = test::make_temp_dir("wide_model");
    const std::string path = dir + "/wide.csv";
    {
        std::ofstream out(path);
        out << "wavelength_nm,F1,F2,F3,F4,F5,F6,F7,F8,NIR,Clear\n";
        for (int nm = 350; nm <= 1050; ++nm) {
            out << nm;
            for (int c = 0; c < 10; ++c) out << "," << (nm < 380 || nm > 1000 ? 99 : nm + c);
            out << "\n";
        }
    }
    const SensorModel model = load_sensor_model(path);
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(model.responsivity[c][0], 380.0 + c);
        EXPECT_EQ(model.responsivity[c][SPEC_SPECTRUM_LEN - 1], 1000.0 + c);
    }
}

// Each visible filter passes a few per cent of its peak transmission again beyond 750 nm.
// Clear is the bare photodiode (times its aperture), so F/Clear is the filter's own curve
// up to a constant, which the ratio of two of its values cancels.
TEST_F(SensorModelTest, VisibleFiltersLeakInTheNearInfrared) {
    const Spectrum& clear = model().responsivity[9];
    for (int id = 0; id < 8; ++id) {
        SCOPED_TRACE(channel_names()[id]);
        double peak = 0.0;
        double leak = 0.0;
        double blocked = 1.0;  // least transmission between the pass band and the leak
        for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
            const double filter = model().responsivity[id][k] / clear[k];
            peak = std::max(peak, filter);
            if (kFirstNm + k >= 750) leak = std::max(leak, filter);
            if (kFirstNm + k >= 720 && kFirstNm + k < 750) blocked = std::min(blocked, filter);
        }
        EXPECT_GE(leak / peak, 0.01);
        EXPECT_LE(leak / peak, 0.05);
        if (id < 7) {
            EXPECT_LT(blocked / peak, leak / peak);  // a band of its own, not a tail
        }
    }
}

TEST_F(SensorModelTest, WindowMultipliesTheResponse) {
    const std::string path = data_file("sensor/window_dark_ink.csv");
    const Spectrum transmission = load_window(path);
    EXPECT_LT(transmission[550 - kFirstNm], 0.1);  // dark in the visible ...
    EXPECT_GT(transmission[900 - kFirstNm], 0.7);  // ... clear in the near infrared
    const SensorModel seen = make_sensor_model("", path, std::nullopt);
    EXPECT_EQ(seen.window_source, path);
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
            ASSERT_EQ(seen.responsivity[id][k], model().responsivity[id][k] * transmission[k])
                << channel_names()[id] << " at " << kFirstNm + k << " nm";
        }
    }
}

TEST(WindowFile, NamesTheFaultyField) {
    const std::string dir = test::make_temp_dir("window");
    const auto write = [&](const std::string& name, double bad_value, int last_nm) {
        const std::string path = dir + "/" + name;
        std::ofstream out(path);
        out << "wavelength_nm,transmission\n";
        for (int nm = 380; nm <= last_nm; ++nm)
            out << nm << "," << (nm == 500 ? bad_value : 0.5) << "\n";
        return path;
    };
    const std::string above_one = write("above_one.csv", 1.5, 1000);
    const std::string short_file = write("short.csv", 0.5, 900);
    struct Case {
        const char* name;
        std::string path;
        std::string message;
    } const kCases[] = {
        {"above 1", above_one, above_one + ":122: field 2 (transmission): 1.5 is outside 0..1"},
        {"ends early", short_file,
         short_file + ": the transmission ends at 900 nm; it needs every nanometre from 380 "
                      "to 1000 nm"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            load_window(c.path);
            ADD_FAILURE() << "no error";
        } catch (const ToolError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// Without light a raw reading is round(dark offset + read noise), at least 0: its mean and
// variance follow from the normal distribution's integral over each count's rounding
// interval (the counts below 0 all read 0). The noise-free reading has neither.
TEST_F(SensorModelTest, DarkOffsetAndReadNoiseHaveTheModelsStatistics) {
    ASSERT_FALSE(model().parameters_source.empty());
    const Spectrum dark{};
    const Exposure exposure{10, 100, 999};
    for (const uint32_t count : simulate_counts(model(), dark, exposure, nullptr)) {
        EXPECT_EQ(count, 0u);
    }
    ShotNoise noise(2024);
    constexpr int kDraws = 40000;
    std::array<double, SPEC_CHANNEL_COUNT> sum{};
    std::array<double, SPEC_CHANNEL_COUNT> sum_squares{};
    for (int i = 0; i < kDraws; ++i) {
        const ChannelCounts counts = simulate_counts(model(), dark, exposure, &noise);
        for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
            sum[id] += counts[id];
            sum_squares[id] += static_cast<double>(counts[id]) * counts[id];
        }
    }
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        SCOPED_TRACE(channel_names()[id]);
        const ChannelParameters& channel = model().channels[id];
        ASSERT_GT(channel.dark_counts, 0.0);
        ASSERT_GT(channel.read_noise_counts, 0.0);
        const auto below = [&](double x) {  // P(dark + read noise < x)
            return 0.5 * std::erfc(-(x - channel.dark_counts) /
                                   (channel.read_noise_counts * std::sqrt(2.0)));
        };
        double mean = 0.0;
        double second = 0.0;
        for (int n = 1; n < 100; ++n) {
            const double p = below(n + 0.5) - below(n - 0.5);
            mean += n * p;
            second += n * n * p;
        }
        const double variance = second - mean * mean;
        const double sample_mean = sum[id] / kDraws;
        const double sample_variance = sum_squares[id] / kDraws - sample_mean * sample_mean;
        // Five standard errors of the mean and (near enough for a near-normal count) of the
        // variance, σ² √(2/N).
        EXPECT_NEAR(sample_mean, mean, 5.0 * std::sqrt(variance / kDraws));
        EXPECT_NEAR(sample_variance, variance, 5.0 * variance * std::sqrt(2.0 / kDraws));
        // And the model's figures are what the reading shows, up to the clipping at 0.
        EXPECT_NEAR(mean, channel.dark_counts, 0.05);
    }
}

// The unit's drawn deviations have the model's spreads: over many seeds their means are
// near 0 (or 1) and their standard deviations near the spreads.
TEST_F(SensorModelTest, UnitsSpreadAsTheModelSays) {
    constexpr int kUnits = 4000;
    struct Moments {
        double sum = 0.0, sum_squares = 0.0;
        void add(double x) { sum += x, sum_squares += x * x; }
        double mean() const { return sum / kUnits; }
        double sigma() const { return std::sqrt(sum_squares / kUnits - mean() * mean()); }
    };
    std::array<Moments, SPEC_CHANNEL_COUNT> peak{}, width{}, sensitivity{};
    for (int seed = 0; seed < kUnits; ++seed) {
        const UnitVariation unit = draw_unit(model(), static_cast<uint64_t>(seed));
        for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
            peak[id].add(unit.peak_shift_nm[id]);
            width[id].add(unit.width_scale[id] - 1.0);
            sensitivity[id].add(unit.sensitivity_scale[id] - 1.0);
        }
    }
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        SCOPED_TRACE(channel_names()[id]);
        const ChannelParameters& channel = model().channels[id];
        const struct {
            const Moments& moments;
            double sigma;
        } kDraws[] = {{peak[id], channel.peak_sigma_nm},
                      {width[id], channel.width_sigma},
                      {sensitivity[id], channel.sensitivity_sigma}};
        for (const auto& draw : kDraws) {
            // Five standard errors: σ/√N for the mean, σ/√(2N) for the standard deviation.
            EXPECT_NEAR(draw.moments.mean(), 0.0, 5.0 * draw.sigma / std::sqrt(kUnits) + 1e-15);
            EXPECT_NEAR(draw.moments.sigma(), draw.sigma,
                        5.0 * draw.sigma / std::sqrt(2.0 * kUnits) + 1e-15);
        }
    }
    EXPECT_EQ(model().channels[9].peak_sigma_nm, 0.0);  // Clear has no filter to shift
    EXPECT_EQ(model().channels[0].peak_sigma_nm, 1.5);
    EXPECT_EQ(model().channels[0].width_sigma, 0.03);
    EXPECT_EQ(model().channels[0].sensitivity_sigma, 0.05);
}

TEST(UnitResponsivity, ShiftsStretchesAndScalesTheCurve) {
    Spectrum nominal{};
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        const double x = (k - 120.0) / 20.0;  // peak at 500 nm, σ 20 nm
        nominal[k] = std::exp(-0.5 * x * x);
    }
    EXPECT_EQ(unit_responsivity(nominal, 0.0, 1.0, 1.0), nominal);
    // A whole-nanometre shift moves every value by that many nanometres, exactly; the end
    // value is held where the curve would have to come from beyond 380 nm.
    const Spectrum shifted = unit_responsivity(nominal, 3.0, 1.0, 2.0);
    for (int k = 3; k < SPEC_SPECTRUM_LEN; ++k) ASSERT_EQ(shifted[k], 2.0 * nominal[k - 3]);
    EXPECT_EQ(shifted[0], 2.0 * nominal[0]);
    // Width 1.25: the value 25 nm from the peak is the nominal one from 20 nm.
    const Spectrum wide = unit_responsivity(nominal, 0.0, 1.25, 1.0);
    EXPECT_EQ(wide[145], nominal[140]);
    EXPECT_EQ(wide[95], nominal[100]);
    EXPECT_NEAR(wide[122], nominal[121] + 0.6 * (nominal[122] - nominal[121]), 1e-12);
}

// One unit is one set of counts on every host: a few exact counts of fixed seeds, so that
// a generator, a draw order or a distribution that differs between libraries is caught.
TEST_F(SensorModelTest, UnitSeedDrawsTheSameUnitEverywhere) {
    const Spectrum light = scaled_to_lux(planck_spectrum(4000.0), 1000.0, "test");
    const Exposure exposure{8, 100, 999};
    const ChannelCounts nominal = simulate_counts(model(), light, exposure, nullptr);
    const auto unit_counts = [&](uint64_t seed) {
        SensorModel unit = model();
        apply_unit(unit, draw_unit(model(), seed));
        return simulate_counts(unit, light, exposure, nullptr);
    };
    struct Case {
        uint64_t seed;
        ChannelCounts counts;
    } const kCases[] = {
        {7, {2000, 2210, 3206, 4823, 4906, 6316, 7923, 10184, 10849, 23269}},
        {1234567, {1955, 2632, 3625, 4449, 5209, 5833, 8277, 10117, 11873, 21246}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.seed);
        EXPECT_EQ(unit_counts(c.seed), c.counts);
        EXPECT_EQ(unit_counts(c.seed), unit_counts(c.seed));
        EXPECT_NE(unit_counts(c.seed), nominal);
        EXPECT_NE(unit_counts(c.seed), unit_counts(c.seed + 1));
    }
    // make_sensor_model without a seed is the nominal unit, bit for bit.
    EXPECT_EQ(make_sensor_model("", "", std::nullopt).responsivity, model().responsivity);
    EXPECT_EQ(make_sensor_model("", "", 7).responsivity, [&] {
        SensorModel unit = model();
        apply_unit(unit, draw_unit(model(), 7));
        return unit.responsivity;
    }());
}

TEST(SensorParameters, BesideTheResponsivityOrNone) {
    EXPECT_EQ(sensor_parameters_path("d/as7341_responsivity.csv"), "d/as7341_channels.csv");
    EXPECT_EQ(sensor_parameters_path("d/measured.csv"), "d/measured_channels.csv");
    const std::string dir = test::make_temp_dir("parameters");
    const std::string path = dir + "/bare_responsivity.csv";
    {
        std::ofstream out(path);
        out << "wavelength_nm,F1,F2,F3,F4,F5,F6,F7,F8,NIR,Clear\n";
        for (int nm = 380; nm <= 1000; ++nm) out << nm << ",1,1,1,1,1,1,1,1,1,1\n";
    }
    const SensorModel bare = load_sensor_model(path);
    EXPECT_TRUE(bare.parameters_source.empty());
    EXPECT_EQ(bare.channels[0].dark_counts, 0.0);
    EXPECT_THROW(draw_unit(bare, 7), ToolError);

    const std::string parameters = dir + "/bare_channels.csv";
    test::write_text(parameters,
                     "channel,dark_counts,read_noise_counts,peak_sigma_nm,width_sigma_percent,"
                     "sensitivity_sigma_percent\nF1,2,1,1.5,3,5\nF1,2,1,1.5,3,5\n");
    try {
        load_sensor_model(path);
        ADD_FAILURE() << "no error";
    } catch (const ToolError& error) {
        EXPECT_EQ(std::string(error.what()),
                  parameters + ":3: field 1 (channel): channel F1 is given twice");
    }
}

TEST(SimulateCommand, UnitSeedRepeatsAndDiffersFromTheNominal) {
    const std::string spectrum = test::source_path("data/illuminants/F7.csv");
    const std::vector<std::string> args = {"simulate", spectrum, "--gain", "8", "--lux", "1000"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> all = args;
        all.insert(all.end(), extra.begin(), extra.end());
        const test::CliResult result = test::run_cli(all);
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    };
    const std::string nominal = with({});
    const std::string unit = with({"--unit-seed", "7"});
    EXPECT_EQ(with({"--unit-seed", "7"}), unit);
    EXPECT_NE(unit, nominal);
    EXPECT_NE(with({"--unit-seed", "8"}), unit);
    EXPECT_NE(with({"--window", test::source_path("data/sensor/window_dark_ink.csv")}), nominal);
}

}  // namespace
}  // namespace speclight::host
