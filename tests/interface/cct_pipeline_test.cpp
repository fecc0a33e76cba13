// The CCT and lux pipeline: one sample of counts to validity, CCT and illuminance.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "speclight.h"
#include "support/param_builder.h"

namespace {

namespace testing_hooks = speclight::platform::testing;
using speclight::test::make_input;
using speclight::test::make_param;
using speclight::test::set_matrix_column;

constexpr double kEps = 1e-6;

double parse_double(const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        ADD_FAILURE() << "not a number: '" << text << "'";
    }
    return value;
}

// Reads a data/ CSV file (one header line, comma-separated numbers) into rows keyed by the
// first column, the wavelength in nanometres.
std::map<int, std::vector<double>> read_data_csv(const std::string& name) {
    std::ifstream file(std::string(SPECLIGHT_SOURCE_DIR) + "/data/" + name);
    EXPECT_TRUE(file.good()) << name;
    std::map<int, std::vector<double>> rows;
    std::string line;
    std::getline(file, line);  // header
    while (std::getline(file, line)) {
        std::stringstream fields(line);
        std::string field;
        std::getline(fields, field, ',');
        const int nm = static_cast<int>(parse_double(field));
        while (std::getline(fields, field, ',')) rows[nm].push_back(parse_double(field));
    }
    return rows;
}

// The CIE 1931 2 degree colour-matching functions, 380..780 nm.
const std::map<int, std::vector<double>>& cmf() {
    static const auto table = read_data_csv("cie1931_2deg_1nm.csv");
    return table;
}

// Relative spectral power of a Planckian radiator, 100 at 560 nm (c2 = 1.4388e-2 m K).
std::vector<double> planck_spectrum(double temp_k) {
    const double c2 = 1.4388e-2;
    const auto radiance = [&](double nm) {
        const double m = nm * 1e-9;
        return 1.0 / (std::pow(m, 5) * std::expm1(c2 / (m * temp_k)));
    };
    std::vector<double> s(SPEC_SPECTRUM_LEN);
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) s[k] = 100.0 * radiance(380 + k) / radiance(560);
    return s;
}

// A CIE illuminant from data/illuminants/, 380 nm to the end of its table, 0 beyond.
std::vector<double> illuminant_spectrum(const std::string& name) {
    const auto rows = read_data_csv("illuminants/" + name + ".csv");
    std::vector<double> s(SPEC_SPECTRUM_LEN, 0.0);
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        const auto row = rows.find(380 + k);
        if (row != rows.end()) s[k] = row->second.at(0);
    }
    return s;
}

struct XYZ {
    double X, Y, Z;
};

// Tristimulus values of a spectrum, summed over 380..780 nm against the colour-matching
// functions.
XYZ tristimulus(const std::vector<double>& spectrum) {
    XYZ t{0.0, 0.0, 0.0};
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
        const std::vector<double>& row = cmf().at(380 + k);
        t.X += row.at(0) * spectrum[k];
        t.Y += row.at(1) * spectrum[k];
        t.Z += row.at(2) * spectrum[k];
    }
    return t;
}

// Robertson's method over his 1968 isotemperature lines (data/), in the device's variant:
// SPEC_EPS in the interpolation denominator and in the final reciprocal, so the result is
// one mired below plain Robertson. Valid only for colours between two lines.
double robertson_cct_k(const XYZ& c) {
    static const auto lines = read_data_csv("robertson1968_isotemperature.csv");
    const double denominator = c.X + 15.0 * c.Y + 3.0 * c.Z;
    const double u = 4.0 * c.X / denominator;
    const double v = 6.0 * c.Y / denominator;
    double previous_distance = 0.0;
    double previous_mired = 0.0;
    bool first = true;
    for (const auto& [mired, line] : lines) {
        const double lu = line.at(0), lv = line.at(1), slope = line.at(2);
        const double distance = ((v - lv) - slope * (u - lu)) / std::sqrt(slope * slope + 1.0);
        if (!first && (previous_distance < 0.0) != (distance < 0.0)) {
            const double fraction = previous_distance / (previous_distance - distance + kEps);
            const double m = (previous_mired + (mired - previous_mired) * fraction) * 1e-6;
            return 1.0 / (m + kEps);
        }
        previous_distance = distance;
        previous_mired = mired;
        first = false;
    }
    ADD_FAILURE() << "colour outside the isotemperature lines";
    return 0.0;
}

class CctPipeline : public ::testing::Test {
  protected:
    void TearDown() override { testing_hooks::fail_allocation(0); }

    int32_t run(uint32_t gain = 0) {
        return spec_calculate_cct_ev(&input_, param_.get(), param_->white_balance_data,
                                     param_->lux_corr_coeff, gain, param_->a_gain,
                                     param_->spec_value_scaling, param_->x_talk_nir_clear_to_fx,
                                     param_->calibration_matrix, &valid_, &cct_, &lux_);
    }

    void expect_outputs_untouched() const {
        EXPECT_EQ(valid_, kValidBefore);
        EXPECT_EQ(cct_, kCctBefore);
        EXPECT_EQ(lux_, kLuxBefore);
    }

    // A sample of count 250 on F1 at gain factor 1, through a matrix whose F1 column is a
    // single 1 at `nm`: the spectrum is one line of height 250 / 250.000001.
    void use_spectral_line(int nm) {
        std::vector<double> column(SPEC_SPECTRUM_LEN, 0.0);
        column[nm - 380] = 1.0;
        set_matrix_column(*param_, 0, column);
        input_ = make_input({250, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }

    static constexpr uint8_t kValidBefore = 7;
    static constexpr double kCctBefore = -1.5;
    static constexpr double kLuxBefore = -2.5;

    std::unique_ptr<spec_param_from_xml_t> param_ = make_param();
    spec_cct_and_lux_input_t input_ = make_input({250, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    uint8_t valid_ = kValidBefore;
    double cct_ = kCctBefore;
    double lux_ = kLuxBefore;
};

// ---- one whole sample ----------------------------------------------------------------

// A device whose F1 column reconstructs a known illuminant exactly from one sample that
// goes through every stage: gain code 4, crosstalk from NIR and Clear, a white-balance
// factor and four lux coefficients. Expected values come from the illuminant itself:
// lux from its own Y, CCT from a Robertson computation of its own and from its published
// colour temperature.
TEST_F(CctPipeline, WholeSampleReconstructsAKnownIlluminant) {
    struct Case {
        const char* name;
        std::vector<double> spectrum;
        double published_cct_k;
        double published_tolerance_k;
    } kCases[] = {
        // On the Planckian locus by construction, so its CCT is its temperature; 2856 K
        // lies 0.14 mired from a table line, where Robertson's method is exact to about a
        // tenth of a kelvin.
        {"Planckian radiator at 2856 K", planck_spectrum(2856.0), 2856.0, 0.5},
        // "Approximately 6504 K" (CIE 015:2018), a four-digit figure from the functions
        // over 360..830 nm; over 380..780 nm and with Robertson's interpolation between
        // the 150 and 175 mired lines the CCT comes out up to about 3 K lower.
        {"CIE illuminant D65", illuminant_spectrum("D65"), 6504.0, 5.0},
    };

    param_->a_gain = 4;  // factor 8
    param_->x_talk_nir_clear_to_fx[0] = 0.5;
    param_->white_balance_data[0] = 0.8;
    param_->lux_corr_coeff[0] = 5.0;
    param_->lux_corr_coeff[1] = 0.9;
    param_->lux_corr_coeff[2] = 0.2;
    param_->lux_corr_coeff[3] = 0.1;
    input_ = make_input({2000, 0, 0, 0, 0, 0, 0, 0, 300, 4000});

    // F1 after normalisation and crosstalk correction. Only F1 of the visible channels
    // is lit; scaling divisors are 1.
    const double f1 = 2000.0 / (8.0 * 250.0 + kEps);
    const double nir = 300.0 / (8.0 * 250.0 + kEps);
    const double clear = 4000.0 / (8.0 * 250.0 + kEps);
    const double visible_sum = f1 / (1.0 + kEps);
    const double t = clear / (1.0 + kEps);
    const double excess = t * ((t - visible_sum) / (t + kEps));
    const double ratio = (nir / (clear + kEps)) * 0.15;
    const double f1_corrected = f1 - ratio * (excess * 0.5);
    ASSERT_NEAR(f1_corrected, 1.0 - (300.0 / 4000.0) * 0.15 * 0.5, 1e-6);

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<double> column(SPEC_SPECTRUM_LEN);
        for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
            column[k] = c.spectrum[k] / (f1_corrected * 0.8);
        }
        set_matrix_column(*param_, 0, column);

        ASSERT_EQ(run(), SPEC_OK);

        const XYZ expected = tristimulus(c.spectrum);
        const double L = 683.0 * expected.Y;
        const double expected_lux = 5.0 + (0.9 + 0.2 * 0.2 + 0.1 * 0.1 * 0.1) * L;
        // The reconstructed spectrum equals the illuminant to a few ulps per wavelength.
        EXPECT_NEAR(lux_, expected_lux, expected_lux * 1e-12);
        EXPECT_EQ(valid_, 1);
        // The device also adds SPEC_EPS to the chromaticity denominators: < 1e-5 K here.
        EXPECT_NEAR(cct_, robertson_cct_k(expected), 1e-5);
        // Undo the one-mired offset to compare with the published colour temperature.
        EXPECT_NEAR(1.0 / (1.0 / cct_ - kEps), c.published_cct_k, c.published_tolerance_k);
    }
}

TEST_F(CctPipeline, GainWordChangesNothing) {
    param_->a_gain = 4;
    param_->x_talk_nir_clear_to_fx[0] = 0.5;
    set_matrix_column(*param_, 0, planck_spectrum(4000.0));
    input_ = make_input({2000, 0, 0, 0, 0, 0, 0, 0, 300, 4000});
    ASSERT_EQ(run(0), SPEC_OK);
    const uint8_t valid = valid_;
    const double cct = cct_;
    const double lux = lux_;
    EXPECT_EQ(valid, 1);
    for (uint32_t gain : {1u, 512u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(gain);
        valid_ = kValidBefore;
        cct_ = kCctBefore;
        lux_ = kLuxBefore;
        ASSERT_EQ(run(gain), SPEC_OK);
        EXPECT_EQ(valid_, valid);
        EXPECT_EQ(cct_, cct);
        EXPECT_EQ(lux_, lux);
    }
}

// ---- results that are not a valid CCT --------------------------------------------------

TEST_F(CctPipeline, ColourFarFromTheLocusGivesZeroCctButWritesLux) {
    struct Case {
        const char* name;
        int nm;
    } kCases[] = {
        {"green line: between two lines, far above the locus", 555},
        {"blue line, outside the table's lines", 450},
        {"red line, outside the table's lines", 650},
    };
    const double line_height = 250.0 / (1.0 * 250.0 + kEps);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        use_spectral_line(c.nm);
        valid_ = kValidBefore;
        cct_ = kCctBefore;
        lux_ = kLuxBefore;
        ASSERT_EQ(run(), SPEC_OK);
        EXPECT_EQ(valid_, 0);
        EXPECT_EQ(cct_, 0.0);
        // Lux coefficients (0, 1, 0, 0): lux = 683 Y, and Y is the single term ybar * line.
        EXPECT_EQ(lux_, 683.0 * (cmf().at(c.nm).at(1) * line_height));
    }
}

TEST_F(CctPipeline, AllZeroCountsFailWithOutputsUntouched) {
    set_matrix_column(*param_, 0, planck_spectrum(4000.0));
    input_ = make_input({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(run(), SPEC_ERR_PARAM);
    expect_outputs_untouched();
}

// ---- arguments -------------------------------------------------------------------------

TEST_F(CctPipeline, NullOutputIsRejectedBeforeAnythingElse) {
    struct Case {
        const char* name;
        bool valid, cct, lux;  // which outputs are given
    } kCases[] = {
        {"valid null", false, true, true},
        {"cct null", true, false, true},
        {"lux null", true, true, false},
        {"all null", false, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        testing_hooks::fail_allocation(0);  // restarts the allocation count
        // Every other argument is null as well: the outputs are checked first.
        EXPECT_EQ(spec_calculate_cct_ev(nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr,
                                        nullptr, c.valid ? &valid_ : nullptr,
                                        c.cct ? &cct_ : nullptr, c.lux ? &lux_ : nullptr),
                  SPEC_ERR_PARAM);
        EXPECT_EQ(testing_hooks::allocation_count(), 0) << "nothing may be allocated";
        expect_outputs_untouched();
    }
}

TEST_F(CctPipeline, NullInputsCheckedByTheStagesFailWithOutputsUntouched) {
    const spec_param_from_xml_t& p = *param_;
    struct Case {
        const char* name;
        const spec_cct_and_lux_input_t* input;
        const double* white_balance;
        const double* matrix;
    } kCases[] = {
        {"input", nullptr, p.white_balance_data, p.calibration_matrix},
        {"white balance", &input_, nullptr, p.calibration_matrix},
        {"matrix", &input_, p.white_balance_data, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spec_calculate_cct_ev(c.input, &p, c.white_balance, p.lux_corr_coeff, 0, p.a_gain,
                                        p.spec_value_scaling, p.x_talk_nir_clear_to_fx, c.matrix,
                                        &valid_, &cct_, &lux_),
                  SPEC_ERR_PARAM);
        expect_outputs_untouched();
    }
}

// ---- scratch memory --------------------------------------------------------------------

TEST_F(CctPipeline, TakesExactlyTwoScratchBlocks) {
    set_matrix_column(*param_, 0, planck_spectrum(4000.0));
    testing_hooks::fail_allocation(0);
    ASSERT_EQ(run(), SPEC_OK);
    EXPECT_EQ(testing_hooks::allocation_count(), 2);
}

TEST_F(CctPipeline, FailedScratchAllocationFailsWithOutputsUntouched) {
    // The first block is the channel values, the second the spectrum; releasing the first
    // when the second fails is checked by LeakSanitizer in the sanitizer build.
    set_matrix_column(*param_, 0, planck_spectrum(4000.0));
    for (long n : {1L, 2L}) {
        SCOPED_TRACE(n);
        testing_hooks::fail_allocation(n);
        EXPECT_EQ(run(), SPEC_ERR_FAIL);
        EXPECT_EQ(testing_hooks::allocation_count(), n) << "no block after the failed one";
        expect_outputs_untouched();
    }
    testing_hooks::fail_allocation(3);  // no third block: the call succeeds
    EXPECT_EQ(run(), SPEC_OK);
}

}  // namespace
