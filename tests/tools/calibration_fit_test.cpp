// Fitting a calibration, and writing it so that the library's loader stores exactly the
// values the fit meant.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "calibration/calibration_fit.h"
#include "calibration/calibration_writer.h"
#include "calibration/fit.h"
#include "calibration/loaded_calibration.h"
#include "calibration/reading_measurement.h"
#include "cli_runner.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

using test::exact_training;
using test::true_matrix;

// Copies a training light under the mask's own name, type and colour temperature. Spectrum and
// counts stay those of the light, so a test can compare the fitted mask with a reference spectrum
// it knows. The 5000 K is a label and need not suit that spectrum.
std::vector<ReferenceSample> one_mask(const ReferenceSample& from) {
    ReferenceSample mask = from;
    mask.name = "M";
    mask.type = "test";
    mask.cct_k = 5000.0;
    return {mask};
}

// Both penalties pull the matrix away from the one that made the spectra. With them at 0, what
// remains of the error on exact data is rounding. The other settings keep their defaults, so a
// test sets just the one it studies.
FitSettings exact_settings() {
    FitSettings settings;
    settings.ridge = 0.0;
    settings.shot_noise_weight = 0.0;
    return settings;
}

TEST(CalibrationFit, RecoversTheMatrixThatMadeTheSpectra) {
    // Forty lights for the ten unknowns of a wavelength row: more equations than unknowns, yet
    // consistent with one another, since one matrix made the spectra.
    const auto training = exact_training(40);
    const FitResult fit = fit_calibration(training, one_mask(training[0]), exact_settings());
    double worst = 0.0;
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            // The matrix lies row by row, one row per wavelength and one entry per channel. With
            // 10 channels, wavelength 2 and channel 3 are at 2 * 10 + 3 = 23.
            const double fitted = fit.calibration.calibration_matrix[k * SPEC_CHANNEL_COUNT + i];
            // The error is relative, so that small entries count as much as large ones. This needs
            // a true matrix without zero entries.
            worst = std::max(worst, std::fabs(fitted - true_matrix(k, i)) / true_matrix(k, i));
        }
    }
    EXPECT_LT(worst, 1e-6);  // single precision, and nothing more
    EXPECT_NEAR(fit.lux_scale, 1.0, 1e-6);
    // The fit takes its integration time from the training samples, which were made with ATIME 100
    // and ASTEP 999.
    EXPECT_EQ(fit.atime, 100);
    EXPECT_EQ(fit.astep, 999);
}

// The library multiplies every term by the white-balance factor of its channel; the fit
// divides the matrix by it, so that the reconstruction is the same.
TEST(CalibrationFit, WhiteBalanceLeavesTheReconstructionUnchanged) {
    const auto training = exact_training(30);
    FitSettings settings = exact_settings();
    // Three positions differ from 1: 2, 5 and 9, with the factors 2, 0.5 and 4. Powers of two
    // divide a floating-point number without rounding, so the factors add no error of their own.
    settings.white_balance_data = {1, 1, 2, 1, 1, 0.5, 1, 1, 1, 4};
    const FitResult fit = fit_calibration(training, one_mask(training[0]), settings);
    // Entry 2 is row 0, channel 2, whose factor is 2: the stored value must be half the true one.
    // Without this line a fit that ignored white balance could only be caught through the
    // reconstruction.
    EXPECT_NEAR(fit.calibration.calibration_matrix[2], true_matrix(0, 2) / 2.0, 1e-9);
    const LoadedCalibration sensor(fit.calibration);
    for (const ReferenceSample& sample : {training[3], training[17]}) {
        // Runs the counts through the library's side, which multiplies the factors back in. The
        // result must be the spectrum the light was given, although the stored matrix differs from
        // the true one.
        const Spectrum reconstructed = reconstruction_of(sensor, *sample.reading);
        for (int k = 0; k < SPEC_SPECTRUM_LEN; k += 20) {
            EXPECT_NEAR(reconstructed[k], sample.spectrum[k], 1e-6 * sample.spectrum[k]);
        }
    }
}

TEST(CalibrationFit, MaskSpectraAreScaledToAMeanOfOne) {
    const auto training = exact_training(20);
    for (const MaskSpectra kind : {MaskSpectra::kReconstructed, MaskSpectra::kReference}) {
        FitSettings settings = exact_settings();
        settings.mask_spectra = kind;
        const FitResult fit = fit_calibration(training, one_mask(training[5]), settings);
        // Stops the test here if the count is wrong, because the next line takes a reference to
        // the first mask.
        ASSERT_EQ(fit.calibration.masks.size(), 1u);
        const CalibrationMask& mask = fit.calibration.masks[0];
        EXPECT_EQ(mask.type, "test");
        // Can be compared exactly, as 5000 has an exact single-precision form.
        EXPECT_EQ(mask.cct_k, 5000.0f);
        double sum = 0.0;
        // SPEC_MASK_RANGE_END is itself part of the range, so the sum has SPEC_MASK_RANGE_END + 1
        // terms, and the mean below divides by that number.
        for (int k = 0; k <= SPEC_MASK_RANGE_END; ++k) sum += mask.spectrum[k];
        EXPECT_NEAR(sum / (SPEC_MASK_RANGE_END + 1), 1.0, 1e-6);
        // Shape of the reference spectrum, as the reconstruction is exact here.
        const double ratio = mask.spectrum[100] / mask.spectrum[300];
        EXPECT_NEAR(ratio, training[5].spectrum[100] / training[5].spectrum[300], 1e-5 * ratio);
    }
}

TEST(CalibrationFit, RefusesTrainingDataItCannotFit) {
    // Twelve lights are enough for ten channels, so the cases that pass the whole set get past the
    // check on the number of spectra and reach the fault they are about.
    const auto training = exact_training(12);
    struct Case {
        // Labels the case in the test output and also selects the setting to spoil in the loop
        // below: renaming one of the last two cases here alone would leave its settings valid.
        const char* name;
        std::vector<ReferenceSample> training;
        std::vector<ReferenceSample> masks;
        MaskSpectra mask_spectra;
        // The whole text of the error, not a part of it.
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"fewer spectra than channels",
                     std::vector<ReferenceSample>(training.begin(), training.begin() + 9),
                     one_mask(training[0]), MaskSpectra::kReconstructed,
                     "the training set has 9 spectra; fitting 10 channels needs at least 10"});
    {
        auto mixed = training;
        // One sample of another integration time is enough to be refused. The message names the
        // odd sample and the first one, s0, whose timing the others are held to.
        mixed[4].reading->exposure.atime = 29;
        cases.push_back(
            {"two integration times", mixed, one_mask(training[0]), MaskSpectra::kReconstructed,
             "training sample 's4' was taken with ATIME 29, ASTEP 999, the first "
             "training sample 's0' with ATIME 100, ASTEP 999: the library does not scale counts by "
             "integration time, so a calibration holds for one integration time "
             "only"});
    }
    {
        auto dark = training;
        // Index 8 is the NIR channel, which the message calls position 9 as it counts from 1. A
        // column of zeros gives the least squares nothing to determine that channel's entries by.
        for (ReferenceSample& sample : dark) sample.reading->counts[8] = 0;
        cases.push_back({"a channel that never responds", dark, one_mask(training[0]),
                         MaskSpectra::kReconstructed,
                         "channel NIR (position 9) is 0 in every training sample; nothing can "
                         "be fitted to it"});
    }
    {
        auto masks = one_mask(training[0]);
        // Takes the counts away and leaves the reference spectrum. This is an error just for masks
        // that are reconstructed, so the case asks for kReconstructed.
        masks[0].reading.reset();
        cases.push_back({"a mask without counts", training, masks, MaskSpectra::kReconstructed,
                         "mask 'M' has no counts to reconstruct its spectrum from (use "
                         "mask_spectra=reference to take the reference spectrum)"});
    }
    cases.push_back({"no masks",
                     training,
                     {},
                     MaskSpectra::kReference,
                     "the mask list is empty; a calibration needs masks"});
    cases.push_back({"a negative smoothness", training, one_mask(training[0]),
                     MaskSpectra::kReconstructed,
                     "the smoothness penalty must be a finite number >= 0"});
    cases.push_back({"a colour weight above 1", training, one_mask(training[0]),
                     MaskSpectra::kReconstructed,
                     "the colour weight of the objective must be between 0 and 1"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FitSettings settings = exact_settings();
        settings.mask_spectra = c.mask_spectra;
        // A case has no field for these two settings, so they are set by name. The rest run with
        // the exact settings and fail through their data.
        if (std::string(c.name) == "a negative smoothness") settings.smoothness = -1.0;
        if (std::string(c.name) == "a colour weight above 1") settings.colour_weight = 1.5;
        try {
            // The last argument is the caller's own way of asking for reference spectra. It turns
            // up word for word in the advice of the message for a mask without counts.
            fit_calibration(c.training, c.masks, settings, "mask_spectra=reference");
            // Reached when nothing was thrown. The failure is recorded and the loop goes on, so
            // the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const ToolError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // A caller that names no way to ask for the reference spectra gets the plain advice.
    auto bare = one_mask(training[0]);
    bare[0].reading.reset();
    EXPECT_EQ(test::error_of([&] { fit_calibration(training, bare, exact_settings()); }),
              "mask 'M' has no counts to reconstruct its spectrum from (take the reference "
              "spectrum instead)");
}

// Spectra that no matrix reproduces exactly: the exact training set's, with a ripple of a
// few per cent that differs from light to light.
std::vector<ReferenceSample> rippled_training(int count) {
    auto training = exact_training(count);
    for (std::size_t j = 0; j < training.size(); ++j) {
        for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
            // The factor stays within 0.97 and 1.03, and its phase moves by 1.3 per light: at k =
            // 0 it is 1 for light 0 and about 1.029 for light 1. The counts are left alone, so
            // spectra and counts no longer agree through one matrix.
            training[j].spectrum[k] *= 1.0 + 0.03 * std::sin(0.37 * k + 1.3 * j);
        }
    }
    return training;
}

// The minimised sum, as fit.h states it, for a matrix by position (white balance 1, no
// ridge or shot-noise penalty): the weighted squared residuals plus σ n times the
// curvature of the matrix on unit-RMS channels. q_k from the colour weight α.
double fit_objective(const std::vector<ReferenceSample>& training, const std::vector<double>& m,
                     double smoothness, double alpha) {
    // Turns the raw readings into channel values the way the loaded calibration does, so that the
    // residuals below are formed from the quantities the matrix is applied to.
    const LoadedCalibration sensor(test::neutral_calibration());
    std::vector<ChannelValues> values;
    std::array<double, SPEC_CHANNEL_COUNT> rms{};
    for (const ReferenceSample& sample : training) {
        values.push_back(channel_values_of(sensor, *sample.reading));
        // Gathers the sum of squares per channel here; the loop after this one turns it into the
        // root of the mean.
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) rms[i] += values.back()[i] * values.back()[i];
    }
    const double n = static_cast<double>(training.size());
    for (double& r : rms) r = std::sqrt(r / n);
    double cmf_sum = 0.0;
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
        // The sum of the three colour-matching curves over the visible range. Dividing by it, and
        // multiplying by the number of visible points, gives a weight whose mean over that range
        // is 1.
        cmf_sum +=
            SpectrumToXYZ_380_780[k][0] + SpectrumToXYZ_380_780[k][1] + SpectrumToXYZ_380_780[k][2];
    }
    double total = 0.0;
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        // Wavelengths beyond the visible range have no colour-matching values and keep the weight
        // 1, whatever the colour weight is.
        double q = 1.0;
        if (k < SPEC_VISIBLE_LEN) {
            const double e = (SpectrumToXYZ_380_780[k][0] + SpectrumToXYZ_380_780[k][1] +
                              SpectrumToXYZ_380_780[k][2]) *
                             SPEC_VISIBLE_LEN / cmf_sum;
            // Blends a flat weight with the colour weight. With alpha 0 the result is 1
            // throughout; with alpha 0.7 and e = 2 it is 0.3 + 1.4 = 1.7.
            q = 1.0 - alpha + alpha * e;
        }
        for (std::size_t j = 0; j < training.size(); ++j) {
            double fitted = 0.0;
            for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
                fitted += m[static_cast<std::size_t>(k) * SPEC_CHANNEL_COUNT + i] * values[j][i];
            }
            const double r = training[j].spectrum[k] - fitted;
            total += q * r * r;
        }
        // The second difference needs a row on either side, so the first and last rows have no
        // curvature term. Their residuals are already in the total.
        if (k == 0 || k + 1 == SPEC_SPECTRUM_LEN) continue;
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
            const auto at = [&](int row) {
                // Multiplying an entry by its channel's RMS gives the entry that would belong to a
                // channel scaled to RMS 1. The penalty then does not depend on how strongly a
                // channel responds.
                return m[static_cast<std::size_t>(row) * SPEC_CHANNEL_COUNT + i] * rms[i];
            };
            // Zero for entries that lie on a straight line: 1, 2, 3 gives 1 - 4 + 3 = 0, while 1,
            // 2, 5 gives 1 - 4 + 5 = 2.
            const double curvature = at(k - 1) - 2.0 * at(k) + at(k + 1);
            // The factor n keeps the balance: the residuals are summed over n lights, so a longer
            // training set does not weaken the smoothing.
            total += smoothness * n * curvature * curvature;
        }
    }
    return total;
}

std::vector<double> matrix_of(const Calibration& calibration) {
    return std::vector<double>(calibration.calibration_matrix.begin(),
                               calibration.calibration_matrix.end());
}

// The smoothed fit is the minimum of its own objective: every small step away from it,
// along random directions, costs more.
TEST(CalibrationFit, SmoothedFitMinimisesTheObjectiveItStates) {
    const auto training = rippled_training(40);
    // Alpha 0 tests the smoothing with a flat weight, 0.7 with wavelengths weighted differently.
    for (const double alpha : {0.0, 0.7}) {
        SCOPED_TRACE(alpha);
        FitSettings settings = exact_settings();
        settings.smoothness = 0.5;
        settings.colour_weight = alpha;
        const std::vector<double> m =
            matrix_of(fit_calibration(training, one_mask(training[0]), settings).calibration);
        const double at_fit = fit_objective(training, m, settings.smoothness, alpha);
        // A fixed seed makes the directions the same on each run. It stands outside the trial
        // loop, so the sequence runs on from one trial to the next.
        uint32_t state = 99;
        for (int trial = 0; trial < 6; ++trial) {
            std::vector<double> moved = m;
            for (double& v : moved) {
                state = state * 1103515245u + 12345u;
                // Moves the entry up or down by 0.1 %, as bit 9 of the generator decides. The
                // lowest bits of such a generator repeat after a few steps, bit 0 after two, so
                // they would give a regular pattern instead of a random one.
                v *= 1.0 + 1e-3 * (((state >> 9) & 1u) ? 1.0 : -1.0);
            }
            EXPECT_GT(fit_objective(training, moved, settings.smoothness, alpha), at_fit);
        }
    }
}

// Without smoothness every wavelength row is its own least-squares problem, whatever its
// weight: the colour objective goes through the other solver and must give the same matrix.
TEST(CalibrationFit, ColourObjectiveWithoutSmoothnessIsThePlainFit) {
    const auto training = rippled_training(40);
    FitSettings settings = exact_settings();
    const std::vector<double> plain =
        matrix_of(fit_calibration(training, one_mask(training[0]), settings).calibration);
    // With ridge and shot-noise penalty at 0 a row's sum holds nothing but residuals. Its weight
    // multiplies the whole sum, which moves the height of the minimum but not its place.
    settings.colour_weight = 1.0;
    const std::vector<double> weighted =
        matrix_of(fit_calibration(training, one_mask(training[0]), settings).calibration);
    for (std::size_t e = 0; e < plain.size(); ++e) {
        // The small absolute term keeps the bound above zero for entries that are zero or nearly
        // so.
        ASSERT_NEAR(weighted[e], plain[e], 1e-6 * std::fabs(plain[e]) + 1e-12) << "entry " << e;
    }
}

// A strong curvature penalty leaves rows that bend little; the unpenalised fit follows
// the ripple.
TEST(CalibrationFit, SmoothnessStraightensTheRows) {
    const auto training = rippled_training(40);
    // Adds up the absolute bends of the inner rows on the plain matrix, without the RMS scaling
    // that fit_objective uses. It is a separate yardstick, applied alike to both fits.
    const auto curvature = [](const std::vector<double>& m) {
        double sum = 0.0;
        for (int k = 1; k + 1 < SPEC_SPECTRUM_LEN; ++k) {
            for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
                const auto at = [&](int row) {
                    return m[static_cast<std::size_t>(row) * SPEC_CHANNEL_COUNT + i];
                };
                sum += std::fabs(at(k - 1) - 2.0 * at(k) + at(k + 1));
            }
        }
        return sum;
    };
    FitSettings settings = exact_settings();
    const double free_rows = curvature(
        matrix_of(fit_calibration(training, one_mask(training[0]), settings).calibration));
    settings.smoothness = 100.0;
    const double smooth_rows = curvature(
        matrix_of(fit_calibration(training, one_mask(training[0]), settings).calibration));
    // Half is a loose bound: it shows that the penalty takes effect without fixing how much it
    // straightens.
    EXPECT_LT(smooth_rows, 0.5 * free_rows);
}

// A light of weight 2 counts as that light listed twice: in the least squares, the ridge
// and shot-noise penalties, the illuminance coefficient and the smoothed solver alike.
TEST(CalibrationFit, AWeightOfTwoIsTheLightListedTwice) {
    const auto training = rippled_training(30);
    // The two values take the two solvers in turn: 0 the row-by-row one, 2 the smoothed one.
    for (const double smoothness : {0.0, 2.0}) {
        SCOPED_TRACE(smoothness);
        FitSettings settings;  // with the default ridge and shot-noise penalties
        settings.smoothness = smoothness;
        auto weighted = training;
        weighted[7].weight = 2.0;
        auto twice = training;
        twice.push_back(training[7]);
        // Gives the copy a name of its own, so the set does not hold two samples called the same.
        twice.back().name = "again";
        const Calibration a =
            fit_calibration(weighted, one_mask(training[0]), settings).calibration;
        const Calibration b = fit_calibration(twice, one_mask(training[0]), settings).calibration;
        for (std::size_t e = 0; e < a.calibration_matrix.size(); ++e) {
            ASSERT_NEAR(a.calibration_matrix[e], b.calibration_matrix[e],
                        1e-5 * std::fabs(b.calibration_matrix[e]) + 1e-12)
                << "entry " << e;
        }
        EXPECT_NEAR(a.lux_corr_coeff[1], b.lux_corr_coeff[1], 1e-6);
        // And a weight that changes something changes the fit.
        EXPECT_NE(a.calibration_matrix, fit_calibration(training, one_mask(training[0]), settings)
                                            .calibration.calibration_matrix);
    }
}

// A training set whose spectra are in mW/m²/nm fits as well as one in W/m²/nm and reads a
// thousand times the light: the fit warns of training lights brighter than sunlight or
// darker than moonlight, and stays silent in between.
TEST(CalibrationFit, WarnsOfTrainingSpectraInAnUnlikelyUnit) {
    const auto training = exact_training(30);
    const IlluminanceRange range = training_illuminance(training);
    // The scaling below divides by this value, so the test stops if the training lights give no
    // illuminance.
    ASSERT_GT(range.highest, 0.0);
    const struct {
        double highest_lux;
        const char* warning;  // "" for none
    } kCases[] = {{1e6, "brighter than direct sunlight"},
                  {1000.0, ""},
                  {0.01, "darker than a moonlit night"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.highest_lux);
        FitSets sets;
        sets.training = training;
        for (ReferenceSample& sample : sets.training) {
            // Illuminance is proportional to the spectrum, so one common factor brings the
            // brightest light to highest_lux and keeps the ratios between the lights. The counts
            // stay as they were, which is what a spectrum in another unit looks like.
            for (double& value : sample.spectrum) value *= c.highest_lux / range.highest;
        }
        // Has to follow the scaling, so that the mask's spectrum is in the same unit as the
        // training set.
        sets.masks = one_mask(sets.training[0]);
        FitRequest request;
        request.names.training = "training";
        request.settings = exact_settings();
        request.crosstalk.kind = CrosstalkChoice::Kind::kOff;
        std::vector<std::string> warnings;
        // Collects the warnings in a local list through a reference, so the list must live for as
        // long as the request may call this.
        request.warn = [&](const std::string& warning) { warnings.push_back(warning); };
        fit_calibration_file(sets, request);
        if (*c.warning == '\0') {
            // The text after the expectation is evaluated when it fails, thus when the list has a
            // first entry.
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            // Finding the prefix at position 0 means the warning starts with it. Its first word is
            // the name given to the training set in the request.
            EXPECT_EQ(warnings[0].rfind("training: the training spectra give ", 0), 0u)
                << warnings[0];
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        }
    }
}

// Nine significant digits bring back the very float, read directly as a float or first as
// a double (the two ways a loader may read a number).
TEST(CalibrationXml, NumbersSurviveSinglePrecisionReading) {
    // Picked for their edges: values without an exact binary form, the smallest normal and the
    // largest finite float, the float just below 1, and 16777217, which single precision already
    // rounds to 16777216.
    const float values[] = {0.1f,        1.0f / 3.0f, -2.5e-7f,     6.02e23f,      1.17549435e-38f,
                            16777217.0f, -0.0f,       0.999999940f, 3.40282347e38f};
    for (const float value : values) {
        SCOPED_TRACE(value);
        const std::string text = format_float9(value);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), value);
        // Reading as a double first means rounding twice. Nine digits must survive that too.
        EXPECT_EQ(static_cast<float>(std::strtod(text.c_str(), nullptr)), value);
    }
    EXPECT_EQ(format_float9(0.1f), "0.100000001");
    EXPECT_EQ(format_float9(1.0f), "1");
    EXPECT_EQ(to_stored_float(1e-39), 0.0f);  // the loader would refuse the underflow
}

TEST(CalibrationXml, TheLoaderStoresWhatWasWritten) {
    const auto training = exact_training(20);
    FitSettings settings = exact_settings();
    // The characters & and < have a meaning in XML, so the writer must escape them for the file to
    // load.
    settings.configuration_name = "test & <check>";
    // Most of these fractions have no exact binary form, so a digit lost in writing would show up
    // in the exact comparison below.
    settings.x_talk_nir_clear_to_fx = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0, 0};
    const FitResult fit = fit_calibration(training, one_mask(training[2]), settings);
    const std::string path = test::make_temp_dir("xml") + "/written_calibration.xml";
    // XML does not allow two dashes in a row inside a comment, so the writer has to change this
    // text for the file to stay readable.
    write_file(path, render_calibration_xml(fit.calibration, "a comment -- with dashes"));

    const LoadedCalibration loaded = LoadedCalibration::load(path);
    // The same calibration handed over in memory, without a file. Any difference between the two
    // sets of parameters must come from writing or reading.
    const LoadedCalibration meant(fit.calibration);
    const spec_param_from_xml_t& a = loaded.param();
    const spec_param_from_xml_t& b = meant.param();
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        // The comparisons are exact, with no tolerance, because a number that went through the
        // file must come back as the same stored value.
        EXPECT_EQ(a.channel_config[i], b.channel_config[i]);
        EXPECT_EQ(a.white_balance_data[i], b.white_balance_data[i]);
        EXPECT_EQ(a.spec_value_scaling[i], b.spec_value_scaling[i]);
        EXPECT_EQ(a.x_talk_nir_clear_to_fx[i], b.x_talk_nir_clear_to_fx[i]);
    }
    for (int i = 0; i < SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT; ++i) {
        // Stops at the first entry that differs, so that one fault does not print a message for
        // every entry of the matrix.
        ASSERT_EQ(a.calibration_matrix[i], b.calibration_matrix[i]) << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.lux_corr_coeff[i], b.lux_corr_coeff[i]);
    EXPECT_EQ(a.a_gain, 9);
    EXPECT_EQ(a.flicker_sample_rate, 1000);
    // Guards the reads of the first mask below.
    ASSERT_EQ(a.mask_count, 1u);
    EXPECT_STREQ(a.masks[0].type, "test");
    EXPECT_STREQ(a.masks[0].name, "M");
    EXPECT_EQ(a.masks[0].cct, 5000.0);
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k)
        EXPECT_EQ(a.masks[0].spectrum[k], b.masks[0].spectrum[k]);
}

}  // namespace
}  // namespace speclight::host
