// The speclight program end to end: bad input, simulate then measure, the example's
// evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "calibration/error_stats.h"
#include "calibration/loaded_calibration.h"
#include "calibration/reading_measurement.h"
#include "cli_runner.h"
#include "common/text_util.h"
#include "io/count_columns.h"
#include "io/spectrum_file.h"
#include "io/training_set.h"
#include "model/light_list.h"
#include "model/light_sources.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

using test::fixture_path;
using test::make_temp_dir;
using test::run_cli;
using test::source_path;

using test::kExampleCalibration;
const std::string kExampleSamples = "data/samples/example.csv";

TEST(CliBadInput, GivesAClearMessageAndANonZeroStatus) {
    const std::string dir = make_temp_dir("bad_input");
    // A training set of five spectra, fewer than the ten channels.
    ASSERT_EQ(
        run_cli({"make-training", "--lights", fixture_path("too_small_training_lights.csv"),
                 "--mask-lights", fixture_path("one_mask_lights.csv"), "--out", dir + "/small"})
            .status,
        0);
    std::string bad_count_samples = test::read_text(source_path(kExampleSamples));
    bad_count_samples.replace(bad_count_samples.find(",100,999,") + 9, 0, "x");
    test::write_text(dir + "/bad_count.csv", bad_count_samples);

    const std::string huge = dir + "/huge.csv";  // sums to more than a double holds
    std::string huge_text = "wavelength_nm,value\n";
    for (int nm = kFirstNm; nm <= kLastNm; ++nm) huge_text += std::to_string(nm) + ",1e308\n";
    test::write_text(huge, huge_text);
    const std::string hot_mask = dir + "/hot_mask.csv";  // 1e40 K is inf as a float
    test::write_text(hot_mask,
                     "name,source,type,lux,cct_K\nA,planck:2856,incandescent,1000,1e40\n");
    // A mask type longer than the record's field, which would load cut short.
    const std::string long_type = dir + "/long_type.csv";
    test::write_text(long_type,
                     "name,source,type,lux\nA,planck:2856," + std::string(600, 't') + ",1000\n");
    ASSERT_EQ(run_cli({"make-training", "--lights", fixture_path("too_small_training_lights.csv"),
                       "--mask-lights", long_type, "--out", dir + "/long_type"})
                  .status,
              0);
    // A training set whose spectra are gone.
    ASSERT_EQ(
        run_cli({"make-training", "--lights", fixture_path("too_small_training_lights.csv"),
                 "--mask-lights", fixture_path("one_mask_lights.csv"), "--out", dir + "/gone"})
            .status,
        0);
    std::filesystem::remove_all(dir + "/gone/spectra");
    const std::string f7 = source_path("data/illuminants/F7.csv");
    const std::string lights = source_path("data/calibration/unit_example/reference_light.csv");
    // A halogen lamp measured by an instrument that stops at 780 nm, where the lamp is at
    // its brightest: its modelled counts would miss the near infrared the sensor sees.
    const std::string cut = dir + "/halogen_to_780.csv";
    test::write_text(cut, test::illuminant_a_to_780_text());
    const std::string cut_lights = dir + "/cut_lights.csv";
    test::write_text(cut_lights, "name,source,lux\nhalogen,file:halogen_to_780.csv,1000\n");
    const std::string cut_message =
        cut +
        ": the spectrum ends at 780 nm at 100 % of its peak; the sensor sees light to "
        "1000 nm";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;  // part of stderr
    } const kCases[] = {
        {"missing wavelength",
         {"simulate", fixture_path("missing_wavelength.csv"), "--gain", "5"},
         1,
         "speclight simulate: error: " + fixture_path("missing_wavelength.csv") +
             ":77: field 1 (wavelength_nm): wavelength 456 nm follows 454 nm; 455 nm is "
             "missing"},
        {"text in a number field",
         {"simulate", fixture_path("text_in_number.csv"), "--gain", "5"},
         1,
         fixture_path("text_in_number.csv") + ":122: field 2 (value): 'abc' is not a number"},
        {"training set too small",
         {"fit", "--training", dir + "/small", "--out", dir + "/small.xml"},
         1,
         "speclight fit: error: the training set has 5 spectra; fitting 10 channels needs at "
         "least 10"},
        {"unwritable counts path",
         {"simulate", source_path("data/illuminants/F7.csv"), "--gain", "5", "--out",
          dir + "/no/such/folder/counts.csv"},
         1,
         "speclight simulate: error: cannot write '" + dir +
             "/no/such/folder/counts.csv': No such file or directory"},
        {"text in a count",
         {"evaluate", "--calibration", source_path(kExampleCalibration), "--samples",
          dir + "/bad_count.csv"},
         1,
         dir + "/bad_count.csv:4: field 6 (F1): 'x"},
        {"gain code out of range",
         {"simulate", source_path("data/illuminants/F7.csv"), "--gain", "11"},
         2,
         "--gain"},
        {"an objective that is neither a name nor a weight",
         {"fit", "--training", dir + "/small", "--objective", "1.5", "--out", dir + "/o.xml"},
         2,
         "--objective must be 'shape', 'colour' or a colour weight from 0 to 1, not '1.5'"},
        {"unknown subcommand", {"calibrate"}, 2, "calibrate"},
        // Option values that CLI11's own checks let through: NaN compares false with any
        // bound, and a seed below 0 or past 2^64 - 1 was read as the largest one.
        {"an illuminance that is not a number",
         {"simulate", f7, "--gain", "5", "--lux", "nan"},
         2,
         "--lux: 'nan' is not a finite number"},
        {"a ridge that is not a number",
         {"fit", "--training", dir + "/small", "--ridge", "nan", "--out", dir + "/r.xml"},
         2,
         "--ridge: 'nan' is not a finite number"},
        {"a noise seed below 0",
         {"simulate", f7, "--gain", "5", "--noise-seed", "-1"},
         2,
         "--noise-seed: '-1' is not a seed"},
        {"a unit seed past the largest",
         {"make-samples", "--lights", lights, "--unit-seed", "18446744073709551616", "--out",
          dir + "/s.csv"},
         2,
         "--unit-seed: '18446744073709551616' is not a seed"},
        {"a spectrum too large to sum",
         {"simulate", huge, "--gain", "auto", "--lux", "500"},
         1,
         huge + ": the spectrum's illuminance is not a finite number"},
        {"a white-balance factor past a float",
         {"fit", "--training", dir + "/small", "--white-balance", "1e39,1,1,1,1,1,1,1,1,1",
          "--crosstalk", "off", "--out", dir + "/w.xml"},
         1,
         "white_balance_data position 1: 1e+39 is not a finite number that the calibration's "
         "floats hold"},
        {"a spectrum too large to count, with noise",
         {"simulate", huge, "--gain", "5", "--noise-seed", "7"},
         1,
         huge + ": the F1 count of this spectrum is not a finite number"},
        {"a training spectrum that is gone",
         {"fit", "--training", dir + "/gone", "--out", dir + "/gone.xml"},
         1,
         dir + "/gone/training.csv:2: field 4 (spectrum): cannot read '" + dir +
             "/gone/spectra/planck_2500.csv'"},
        {"a mask type longer than the record holds",
         {"fit", "--training", dir + "/long_type", "--out", dir + "/long.xml"},
         1,
         dir + "/long_type/masks.csv:2: field 2 (type): a mask's name and type hold at most 511 "
               "bytes; this has 600"},
        {"a spectrum cut short while bright", {"simulate", cut, "--gain", "5"}, 1, cut_message},
        {"evaluate from standard input",
         {"evaluate", "--calibration", source_path(kExampleCalibration), "--samples", "-"},
         1,
         "speclight evaluate: error: --samples: evaluate reads a samples file, not standard "
         "input"},
        {"a light list's spectrum cut short while bright",
         {"make-samples", "--lights", cut_lights, "--out", dir + "/cut_samples.csv"},
         1,
         cut_lights + ":2: field 2 (source): " + cut_message},
        {"a data folder without the bundled example",
         {"--data-dir", dir, "measure"},
         1,
         "speclight measure: error: cannot read the data file '" + dir +
             "/calibration/AS7341_example.xml': No such file or directory; the data folder is '" +
             dir + "', as --data-dir (or the Python package, for its own) set it"},
        {"a mask's colour temperature past a float",
         {"make-training", "--lights", fixture_path("too_small_training_lights.csv"),
          "--mask-lights", hot_mask, "--out", dir + "/hot"},
         1,
         hot_mask + ":2: field 5 (cct_K): a colour temperature is a positive number of kelvin, "
                    "not 1e+40"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const test::CliResult result = run_cli(c.args);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// The example's training set and masks, made by the command into `out`.
void make_example_training(const std::string& out) {
    ASSERT_EQ(run_cli({"make-training", "--lights",
                       source_path("data/calibration/example_training_lights.csv"), "--mask-lights",
                       source_path("data/calibration/example_mask_lights.csv"), "--out", out})
                  .status,
              0);
}

// The command names its own option in the fit's advice for masks without counts.
TEST(CliBadInput, MasksWithoutCountsAreAdvisedTheCommandsOption) {
    const std::string dir = make_temp_dir("bare_masks");
    ASSERT_NO_FATAL_FAILURE(make_example_training(dir + "/training"));
    std::string bare;
    for (const std::string& line : split(test::read_text(dir + "/training/masks.csv"), '\n')) {
        std::size_t cut = 0;
        for (int commas = 0; commas < 4 && cut != std::string::npos; ++commas) {
            cut = line.find(',', cut == 0 ? 0 : cut + 1);
        }
        if (!line.empty()) bare += line.substr(0, cut) + "\n";  // name, type, cct_K, spectrum
    }
    test::write_text(dir + "/training/bare_masks.csv", bare);
    const auto run = run_cli({"fit", "--training", dir + "/training", "--masks",
                              dir + "/training/bare_masks.csv", "--crosstalk", "off", "--out",
                              dir + "/fit.xml"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("has no counts to reconstruct its spectrum from (use --mask-spectra "
                           "reference to take the reference spectrum)"),
              std::string::npos)
        << run.err;
}

TEST(CliBadInput, UnwritablePathOfAFitIsReported) {
    const std::string dir = make_temp_dir("unwritable");
    ASSERT_NO_FATAL_FAILURE(make_example_training(dir + "/training"));
    const test::CliResult result = run_cli({"fit", "--crosstalk", "off", "--training",
                                            dir + "/training", "--out", dir + "/missing/cal.xml"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("speclight fit: error: cannot write '" + dir +
                              "/missing/cal.xml': No such file or directory"),
              std::string::npos)
        << result.err;
}

// More masks than the library's classification scores: the set is made (the list may be
// cut down afterwards), with a warning that fit will refuse it as it stands.
TEST(CliBadInput, MakeTrainingWarnsOfMoreMasksThanFitTakes) {
    const std::string dir = make_temp_dir("many_masks");
    std::string list = "name,source,type,lux\n";
    for (int i = 0; i <= SPEC_MAX_MASKS; ++i) {
        list += "m" + std::to_string(i) + ",planck:" + std::to_string(2000 + 10 * i) +
                ",incandescent,1000\n";
    }
    test::write_text(dir + "/masks.csv", list);
    const auto run =
        run_cli({"make-training", "--lights", fixture_path("too_small_training_lights.csv"),
                 "--mask-lights", dir + "/masks.csv", "--out", dir + "/set"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "speclight make-training: warning: " + dir +
                           "/masks.csv: 513 masks; fit refuses more than 512 (the library's "
                           "classification scores at most that many)\n");
}

// A drawn unit's training set must read the training set's lights: one of other lights is
// refused before any search, naming its file, line and field.
TEST(CliBadInput, UnitTrainingOfOtherLightsIsRefused) {
    const std::string dir = make_temp_dir("unit_training");
    const std::string masks = source_path("data/calibration/example_mask_lights.csv");
    ASSERT_NO_FATAL_FAILURE(make_example_training(dir + "/training"));
    ASSERT_EQ(run_cli({"make-training", "--lights", masks, "--mask-lights", masks, "--unit-seed",
                       "7", "--out", dir + "/unit"})
                  .status,
              0);
    const test::CliResult result =
        run_cli({"fit", "--training", dir + "/training", "--unit-training", dir + "/unit", "--out",
                 dir + "/cal.xml"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("speclight fit: error: " + dir +
                              "/unit/training.csv:2: field name: 'A' "
                              "where the training set has 'planck_2000'"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/cal.xml"));
}

// --regularisation cv: every candidate's cross-validated score is printed, the lowest
// one's ridge and smoothness are what the file is fitted with, and the comment says so.
TEST(CliFit, RegularisationChosenByCrossValidation) {
    const std::string dir = make_temp_dir("fit_cv");
    ASSERT_NO_FATAL_FAILURE(make_example_training(dir + "/training"));
    const test::CliResult run = run_cli(
        {"fit", "--training", dir + "/training", "--crosstalk", "off", "--regularisation", "cv",
         "--cv-ridges", "1e-5,1e-3", "--cv-smoothness", "0,10", "--out", dir + "/cal.xml"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("regularisation, cross-validated over the training lights (5-fold"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("(20 fits in "), std::string::npos) << run.out;
    // The example's training lights favour some smoothing (tools/README.md, fit).
    EXPECT_NE(run.out.find("  chosen: ridge 1e-05, smoothness 10 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("with ridge penalty 1e-05, smoothness 10, objective shape"),
              std::string::npos);
    EXPECT_NE(test::read_text(dir + "/cal.xml").find("ridge penalty 1e-05; smoothness 10;"),
              std::string::npos);
}

// A light list's weights reach the training set; a list without them leaves the training
// set's columns as they always were.
TEST(CliMakeTraining, CarriesTheLightsWeights) {
    const std::string dir = make_temp_dir("weights");
    test::write_text(dir + "/lights.csv",
                     "name,source,lux,weight\nwarm,planck:2700,500,3\ncool,daylight:D65,500,\n");
    ASSERT_EQ(run_cli({"make-training", "--lights", dir + "/lights.csv", "--mask-lights",
                       fixture_path("one_mask_lights.csv"), "--out", dir + "/weighted"})
                  .status,
              0);
    const std::vector<ReferenceSample> weighted =
        read_reference_samples(dir + "/weighted", ReferenceKind::kTraining);
    ASSERT_EQ(weighted.size(), 2u);
    EXPECT_EQ(weighted[0].weight, 3.0);
    EXPECT_EQ(weighted[1].weight, 1.0);
    ASSERT_EQ(
        run_cli({"make-training", "--lights", fixture_path("too_small_training_lights.csv"),
                 "--mask-lights", fixture_path("one_mask_lights.csv"), "--out", dir + "/plain"})
            .status,
        0);
    const std::string plain = test::read_text(dir + "/plain/training.csv");
    EXPECT_EQ(plain.substr(0, plain.find('\n')),
              "name,type,cct_K,spectrum,gain,atime,astep,F1,F2,F3,F4,F5,F6,F7,F8,NIR,Clear");
}

// The counts CSV that simulate prints.
CountReading parse_counts(const std::string& text) {
    const CsvTable table = CsvTable::parse(text, "simulate output");
    EXPECT_EQ(table.rows().size(), 1u);
    return read_counts(table, table.rows().at(0), CountColumns::require(table));
}

// The CCT the library computes from the spectrum itself, without the sensor.
double direct_cct(const Spectrum& spectrum) {
    spec_color_space_values_t values{};
    const double coefficients[4] = {0.0, 1.0, 0.0, 0.0};
    EXPECT_EQ(spec_calculate_color_space_values(spectrum.data(), coefficients, &values), SPEC_OK);
    EXPECT_EQ(values.valid, 1);
    return values.cct;
}

// Lights of the example's training set, simulated and then measured with the example
// calibration: the measured CCT is the one the library computes from the spectrum itself,
// within 1 %. (Not every training light gets that close: the narrow lines of F10, F12,
// LED-RGB1 and some modelled LEDs miss by more, tools/README.md.)
TEST(CliSimulate, ThenMeasuringGivesTheSpectrumsOwnCct) {
    const std::string dir = make_temp_dir("simulate");
    struct Case {
        const char* name;
        std::string source;
    } const kCases[] = {
        {"Planckian 3000 K", "planck:3000"},
        {"daylight 6000 K", "daylight:6000"},
        {"fluorescent F4", "file:illuminants/F4.csv"},
        {"LED-B2", "file:illuminants/LED-B2.csv"},
    };
    std::set<std::string> training;  // the sources as the list names them, from data/
    for (const Light& light :
         read_light_list(source_path("data/calibration/example_training_lights.csv"),
                         LightUse::kModelledCounts)) {
        training.insert(light.source.rfind("file:../", 0) == 0 ? "file:" + light.source.substr(8)
                                                               : light.source);
    }
    const LoadedCalibration sensor = LoadedCalibration::load(source_path(kExampleCalibration));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(training.count(c.source), 1u) << "not a training light";
        const Spectrum spectrum = light_spectrum(c.source, source_path("data"));
        const std::string file = dir + "/spectrum.csv";
        write_spectrum_file(file, spectrum);
        const test::CliResult result =
            run_cli({"simulate", file, "--lux", "1000", "--gain", "auto"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const CountReading reading = parse_counts(result.out);
        const SampleMeasurement m = measure_reading(sensor, reading);
        ASSERT_TRUE(m.valid);
        const double truth = direct_cct(spectrum);
        EXPECT_NEAR(m.cct_k, truth, 0.01 * truth);
        EXPECT_NEAR(m.lux, 1000.0, 20.0);
    }
}

// Over the whole training set, simulate-then-measure is typically far inside 1 %. The
// Planckian radiators and CIE daylights, smooth spectra that ten channels sample well, all
// come back within 2.5 %; the narrow-line lamps and some LEDs do not (tools/README.md).
TEST(CliSimulate, TheTrainingSetComesBackWithAMedianCctErrorBelowHalfAPercent) {
    const std::string dir = make_temp_dir("training");
    const std::string list = source_path("data/calibration/example_training_lights.csv");
    ASSERT_EQ(run_cli({"make-training", "--lights", list, "--mask-lights",
                       source_path("data/calibration/example_mask_lights.csv"), "--out", dir})
                  .status,
              0);
    std::set<std::string> smooth;
    for (const Light& light : read_light_list(list, LightUse::kModelledCounts)) {
        if (light.source.rfind("planck:", 0) == 0 || light.source.rfind("daylight:", 0) == 0) {
            smooth.insert(light.name);
        }
    }
    ASSERT_FALSE(smooth.empty());
    const LoadedCalibration sensor = LoadedCalibration::load(source_path(kExampleCalibration));
    std::vector<NamedError> errors, smooth_errors;
    for (const ReferenceSample& sample : read_reference_samples(dir, ReferenceKind::kTraining)) {
        const SampleMeasurement m = measure_reading(sensor, *sample.reading);
        ASSERT_TRUE(m.valid) << sample.name;
        const double truth = direct_cct(sample.spectrum);
        errors.push_back({sample.name, 100.0 * (m.cct_k - truth) / truth});
        if (smooth.count(sample.name) != 0) {
            smooth_errors.push_back({sample.name, 100.0 * (m.cct_k - truth) / truth});
        }
    }
    EXPECT_EQ(errors.size(), read_light_list(list, LightUse::kModelledCounts).size());
    EXPECT_EQ(smooth_errors.size(), smooth.size());
    EXPECT_LT(summarise(errors).median_abs, 0.5);
    EXPECT_LT(std::fabs(summarise(smooth_errors).worst), 2.5)
        << summarise(smooth_errors).worst_name;
}

TEST(CliSimulate, WritesCountsInTheCalibrationsChannelOrder) {
    const std::string spectrum = source_path("data/illuminants/F2.csv");
    const test::CliResult plain = run_cli({"simulate", spectrum, "--gain", "6", "--lux", "300"});
    const test::CliResult reordered = run_cli({"simulate", spectrum, "--gain", "6", "--lux", "300",
                                               "--channels", "Clear,NIR,F8,F7,F6,F5,F4,F3,F2,F1"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(reordered.status, 0) << reordered.err;
    EXPECT_EQ(plain.out.substr(0, plain.out.find('\n')),
              "gain,atime,astep,F1,F2,F3,F4,F5,F6,F7,F8,NIR,Clear");
    EXPECT_EQ(reordered.out.substr(0, reordered.out.find('\n')),
              "gain,atime,astep,Clear,NIR,F8,F7,F6,F5,F4,F3,F2,F1");
    const CountReading a = parse_counts(plain.out);
    const CountReading b = parse_counts(reordered.out);
    EXPECT_EQ(a.counts, b.counts);
    EXPECT_EQ(a.exposure.gain_code, 6);
    EXPECT_EQ(a.exposure.atime, 100);
    EXPECT_EQ(a.exposure.astep, 999);
}

// A light so bright that its mean count is past what 64 bits hold reads full scale with
// noise as without (not a count converted from past the integer's range).
TEST(CliSimulate, ACountPastAnyIntegerSaturatesWithNoiseAsWithout) {
    const std::string dir = make_temp_dir("cli_blinding");
    const std::string blinding = dir + "/blinding.csv";
    std::string text = "wavelength_nm,value\n";
    for (int nm = kFirstNm; nm <= kLastNm; ++nm) text += std::to_string(nm) + ",1e30\n";
    test::write_text(blinding, text);
    const std::string full_scale =
        "5,100,999,65535,65535,65535,65535,65535,65535,65535,65535,"
        "65535,65535\n";
    for (const std::vector<std::string>& noise :
         {std::vector<std::string>{}, std::vector<std::string>{"--noise-seed", "7"}}) {
        std::vector<std::string> args = {"simulate", blinding, "--gain", "5"};
        args.insert(args.end(), noise.begin(), noise.end());
        const test::CliResult run = run_cli(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), full_scale);
        EXPECT_NE(run.err.find("at full scale"), std::string::npos) << run.err;
    }
}

// The median |error| of one line of the summary table, e.g. "CCT error (%)   1.23  ...".
double summary_median(const std::string& report, const std::string& label) {
    const std::size_t at = report.find("\n" + label);
    EXPECT_NE(at, std::string::npos) << label;
    if (at == std::string::npos) return NAN;
    std::istringstream line(report.substr(at + 1 + label.size()));
    double median = NAN;
    line >> median;
    return median;
}

TEST(CliEvaluate, TheExampleMeetsItsAccuracy) {
    const test::CliResult result =
        run_cli({"evaluate", "--calibration", source_path(kExampleCalibration), "--samples",
                 source_path(kExampleSamples)});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_LT(summary_median(result.out, "CCT error (%)"), 2.0) << result.out;
    EXPECT_LT(summary_median(result.out, "illuminance error (%)"), 3.0) << result.out;
    EXPECT_NE(result.out.find("best mask of the right type: "), std::string::npos);
}

// The masks cover every kind of white light of the light library: each held-out test light
// whose type has a mask, read without noise, gets a best mask of its own type.
TEST(CliEvaluate, TheExampleGivesEveryTypedTestLightAMaskOfItsType) {
    const std::string samples = make_temp_dir("library") + "/library.csv";
    ASSERT_EQ(run_cli({"make-samples", "--lights", source_path("data/lights/test_lights.csv"),
                       "--out", samples})
                  .status,
              0);
    const test::CliResult result = run_cli(
        {"evaluate", "--calibration", source_path(kExampleCalibration), "--samples", samples});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::size_t table = result.out.find("by family");
    ASSERT_NE(table, std::string::npos) << result.out;
    std::istringstream lines(result.out.substr(table));
    std::string line;
    std::getline(lines, line);  // the title
    std::getline(lines, line);  // the column names
    int typed_families = 0;
    while (std::getline(lines, line) && !line.empty()) {
        const std::string right = line.substr(line.find_last_of(' ') + 1);
        if (right == "-") continue;  // no mask has the family's type
        ++typed_families;
        const std::size_t slash = right.find('/');
        ASSERT_NE(slash, std::string::npos) << line;
        EXPECT_EQ(right.substr(0, slash), right.substr(slash + 1)) << line;
    }
    EXPECT_EQ(typed_families, 10) << result.out;
}

}  // namespace
}  // namespace speclight::host
