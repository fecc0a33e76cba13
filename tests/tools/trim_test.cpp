// speclight trim: the golden calibration trimmed to one unit keeps every other value as the
// loader stores it, refuses readings it cannot trim from, and brings a differing unit
// closer to the truth under its reference light.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/calibration_writer.h"
#include "calibration/reading_measurement.h"
#include "calibration/spectral_error.h"
#include "cli_runner.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/count_columns.h"
#include "io/samples_file.h"
#include "model/light_sources.h"
#include "model/reference_colorimetry.h"
#include "model/sensor_model.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

using test::make_temp_dir;
using test::run_cli;
using test::source_path;

// The golden calibration of the lot: the example.
const std::string& kGolden = test::kExampleCalibration;

// The record the library's loader fills from a file; the mask block is released with it.
struct Loaded {
    // Value-initialised, so masks starts null and the destructor's free is harmless if the loader
    // fills nothing in.
    spec_param_from_xml_t param{};
    int32_t result = 0;
    // The loader's status is kept rather than asserted here, because a constructor cannot use
    // gtest's fatal assertions; the test checks result before it reads param.
    explicit Loaded(const std::string& path) {
        spec_param_from_xml_t& p = param;
        result = spec_param_load_from_xml(path.c_str(), p.channel_config, p.white_balance_data,
                                          p.calibration_matrix, p.spec_value_scaling,
                                          p.x_talk_nir_clear_to_fx, p.lux_corr_coeff, &p.a_gain,
                                          &p.flicker_sample_rate, &p.masks, &p.mask_count);
    }
    // One free per record: a copied Loaded would release the same block twice, so the tests hold
    // it through unique_ptr.
    ~Loaded() { std::free(param.masks); }
};

// A unit that differs from the nominal model as production units do: each channel's
// sensitivity scaled and some pass bands shifted by whole nanometres.
SensorModel differing_unit() {
    SensorModel unit = load_sensor_model(source_path("data/sensor/as7341_responsivity.csv"));
    // Indexed by channel id like the model's responsivity: F1 to F8 first, then NIR and Clear.
    const double scale[SPEC_CHANNEL_COUNT] = {1.08, 0.95, 1.04, 0.97, 0.92,
                                              1.06, 1.03, 0.96, 1.05, 1.02};
    // In nanometres, positive towards longer wavelengths. With 2, index 122 (502 nm) takes the
    // nominal value of index 120 (500 nm). NIR and Clear stay in place.
    const int shift[SPEC_CHANNEL_COUNT] = {2, -1, 0, 1, -2, 0, 1, 0, 0, 0};
    for (int id = 0; id < SPEC_CHANNEL_COUNT; ++id) {
        // A copy, because the loop overwrites the curve in place: with a shift of 2, index 2 would
        // otherwise read the already scaled value at index 0.
        const Spectrum nominal = unit.responsivity[id];
        for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
            // Holds the end value where the shifted curve would need data outside the table: k = 0
            // with shift 2 gives -2, read as 0, and the last k with shift -1 reads the last entry
            // again.
            const int from = std::clamp(k - shift[id], 0, SPEC_SPECTRUM_LEN - 1);
            unit.responsivity[id][k] = scale[id] * nominal[from];
        }
    }
    return unit;
}

// The unit's readings of lights, one row each, written as a counts file.
std::string write_readings(const std::string& dir, const SensorModel& unit,
                           const std::vector<std::string>& sources, double lux,
                           const std::string& file, std::optional<int> gain = std::nullopt) {
    std::vector<Sample> samples;
    for (const std::string& source : sources) {
        const Spectrum irradiance = scaled_to_lux(light_spectrum(source, "."), lux, source);
        Sample sample;
        sample.name = "box";
        sample.source = source;
        const Exposure exposure{gain ? *gain : auto_gain_code(unit, irradiance, 100, 999), 100,
                                999};
        sample.gain_code = exposure.gain_code;
        sample.atime = exposure.atime;
        sample.astep = exposure.astep;
        sample.counts = simulate_counts(unit, irradiance, exposure, nullptr);
        sample.true_lux = lux;
        samples.push_back(sample);
    }
    const std::string path = dir + "/" + file;
    write_samples(path, samples, default_channel_order(), "reference reading");
    return path;
}

std::string write_reading(const std::string& dir, const SensorModel& unit,
                          const std::string& source, double lux, const std::string& file,
                          std::optional<int> gain = std::nullopt) {
    return write_readings(dir, unit, {source}, lux, file, gain);
}

// The readings of `path` with `edit` applied to each row, written as `file`.
std::string edited_readings(const std::string& path, const std::string& file,
                            const std::function<void(Sample&)>& edit) {
    std::vector<Sample> samples = read_samples_file(path, default_channel_order()).samples;
    for (Sample& sample : samples) edit(sample);
    const std::string edited = directory_of(path) + "/" + file;
    write_samples(edited, samples, default_channel_order(), "edited reading");
    return edited;
}

// `speclight trim` of the bundled golden file from `counts`, one --reference per source.
std::vector<std::string> trim_args(const std::string& counts,
                                   const std::vector<std::string>& sources,
                                   const std::string& out) {
    std::vector<std::string> args = {
        "trim", "--calibration", source_path(kGolden), "--reference-counts", counts, "--out", out};
    for (const std::string& source : sources) {
        args.push_back("--reference");
        args.push_back(source);
    }
    return args;
}

TEST(Trim, EveryOtherElementLoadsAsInTheGoldenFile) {
    const std::string dir = make_temp_dir("trim_copy");
    const std::string counts = write_reading(dir, differing_unit(), "planck:2856", 1000, "ref.csv");
    const std::string out = dir + "/unit.xml";
    const auto run = run_cli(trim_args(counts, {"planck:2856"}, out));
    ASSERT_EQ(run.status, 0) << run.err;

    const auto golden = std::make_unique<Loaded>(source_path(kGolden));
    const auto trimmed = std::make_unique<Loaded>(out);
    ASSERT_EQ(golden->result, SPEC_OK);
    ASSERT_EQ(trimmed->result, SPEC_OK);
    const spec_param_from_xml_t& a = golden->param;
    const spec_param_from_xml_t& b = trimmed->param;
    EXPECT_EQ(0, std::memcmp(a.channel_config, b.channel_config, sizeof a.channel_config));
    EXPECT_EQ(0,
              std::memcmp(a.calibration_matrix, b.calibration_matrix, sizeof a.calibration_matrix));
    EXPECT_EQ(0,
              std::memcmp(a.spec_value_scaling, b.spec_value_scaling, sizeof a.spec_value_scaling));
    EXPECT_EQ(0, std::memcmp(a.x_talk_nir_clear_to_fx, b.x_talk_nir_clear_to_fx,
                             sizeof a.x_talk_nir_clear_to_fx));
    EXPECT_EQ(a.a_gain, b.a_gain);
    EXPECT_EQ(a.flicker_sample_rate, b.flicker_sample_rate);
    ASSERT_EQ(a.mask_count, b.mask_count);
    for (uint32_t m = 0; m < a.mask_count; ++m) {
        SCOPED_TRACE(a.masks[m].name);
        EXPECT_STREQ(a.masks[m].type, b.masks[m].type);
        EXPECT_STREQ(a.masks[m].name, b.masks[m].name);
        EXPECT_EQ(a.masks[m].cct, b.masks[m].cct);
        EXPECT_EQ(
            0, std::memcmp(a.masks[m].spectrum, b.masks[m].spectrum, sizeof a.masks[m].spectrum));
    }
    // c0, c2, c3 stay; the trimmed entries moved (the unit differs from the golden one).
    EXPECT_EQ(a.lux_corr_coeff[0], b.lux_corr_coeff[0]);
    EXPECT_EQ(a.lux_corr_coeff[2], b.lux_corr_coeff[2]);
    EXPECT_EQ(a.lux_corr_coeff[3], b.lux_corr_coeff[3]);
    EXPECT_NE(0,
              std::memcmp(a.white_balance_data, b.white_balance_data, sizeof a.white_balance_data));

    // Nothing but the two elements' texts changed: the same lines, save those two.
    const auto golden_lines = split(test::read_text(source_path(kGolden)), '\n');
    const auto trimmed_lines = split(test::read_text(out), '\n');
    ASSERT_EQ(golden_lines.size(), trimmed_lines.size());
    for (std::size_t i = 0; i < golden_lines.size(); ++i) {
        if (golden_lines[i] == trimmed_lines[i]) continue;
        const bool trimmed_element =
            golden_lines[i].find("<white_balance_data>") != std::string::npos ||
            golden_lines[i].find("<lux_corr_coeff>") != std::string::npos;
        EXPECT_TRUE(trimmed_element) << "line " << i + 1 << " changed: " << trimmed_lines[i];
    }
}

// The trim rewrites the text node the loader reads, wherever else the element's name
// stands in the file: a text search would take an old value kept in a comment, an attribute
// value's '>' or a deeper element of the same name.
TEST(Trim, RewritesTheElementTheLoaderReadsAndNoOtherText) {
    struct Case {
        const char* name;
        std::string document;
        std::string rewritten;  // empty: refused with `refusal`
        const char* refusal = "";
    } cases[] = {
        {"a comment before it on its line",
         "<calibration_data><!-- <w>1</w> --><w>1</w></calibration_data>",
         "<calibration_data><!-- <w>1</w> --><w>X</w></calibration_data>"},
        {"CDATA before it", "<calibration_data><![CDATA[<w>1</w>]]><w>1</w></calibration_data>",
         "<calibration_data><![CDATA[<w>1</w>]]><w>X</w></calibration_data>"},
        {"'>' in an attribute", "<calibration_data><w note=\"a>b\">1</w></calibration_data>",
         "<calibration_data><w note=\"a>b\">X</w></calibration_data>"},
        {"a deeper element first",
         "<calibration_data><old><w>1</w></old><w>2</w></calibration_data>",
         "<calibration_data><old><w>1</w></old><w>X</w></calibration_data>"},
        {"another top-level element first",
         "<notes><w>1</w></notes><calibration_data><w>2</w></calibration_data>",
         "<notes><w>1</w></notes><calibration_data><w>X</w></calibration_data>"},
        {"CR line ends", "<calibration_data>\r<!--\r<w>1</w>\r-->\r<w>1</w>\r</calibration_data>\r",
         "<calibration_data>\r<!--\r<w>1</w>\r-->\r<w>X</w>\r</calibration_data>\r"},
        {"a declaration and a DOCTYPE",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE calibration_data>\n<calibration_data>\n  <w>1</w>\n"
         "</calibration_data>\n",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE calibration_data>\n<calibration_data>\n  <w>X</w>\n"
         "</calibration_data>\n"},
        // The parser ends a name at any character that is not a name's: a form feed too.
        {"a form feed after the name, a second copy after it",
         "<calibration_data><w\f>1</w><w>2</w></calibration_data>",
         "<calibration_data><w\f>X</w><w>2</w></calibration_data>"},
        {"self-closed", "<calibration_data><w/></calibration_data>", "",
         "the element \"w\" (line 1) is not a plain list of numbers"},
        {"a comment inside", "<calibration_data><w>1<!-- 2 --></w></calibration_data>", "",
         "is not a plain list of numbers"},
        {"only in a comment", "<calibration_data><!-- <w>1</w> --></calibration_data>", "",
         "has no element \"w\" under its root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rewritten.empty()) {
            try {
                replace_element_text(c.document, "w", "X", "golden.xml");
                ADD_FAILURE() << "not refused";
            } catch (const ToolError& error) {
                EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos)
                    << error.what();
            }
        } else {
            EXPECT_EQ(replace_element_text(c.document, "w", "X", "golden.xml"), c.rewritten);
        }
    }

    // End to end: a golden file with its old values kept in comments beside the elements.
    const std::string dir = make_temp_dir("trim_commented");
    std::string golden = test::read_text(source_path(kGolden));
    for (const char* element : {"white_balance_data", "lux_corr_coeff"}) {
        const std::string open = std::string("<") + element + ">";
        golden.insert(golden.find(open), "<!-- was " + open + "9</" + element + "> -->");
    }
    test::write_text(dir + "/golden.xml", golden);
    const std::string counts = write_reading(dir, differing_unit(), "planck:2856", 1000, "ref.csv");
    std::vector<std::string> args = trim_args(counts, {"planck:2856"}, dir + "/unit.xml");
    args[2] = dir + "/golden.xml";
    const auto run = run_cli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string trimmed = test::read_text(dir + "/unit.xml");
    EXPECT_NE(trimmed.find("<!-- was <white_balance_data>9</white_balance_data> -->"
                           "<white_balance_data>"),
              std::string::npos);
    EXPECT_NE(trimmed.find("<!-- was <lux_corr_coeff>9</lux_corr_coeff> --><lux_corr_coeff>"),
              std::string::npos);
    const auto loaded = std::make_unique<Loaded>(dir + "/unit.xml");
    ASSERT_EQ(loaded->result, SPEC_OK);
    EXPECT_NE(loaded->param.white_balance_data[0], 1.0f);
}

TEST(Trim, RefusesReadingsItCannotTrimFrom) {
    const std::string dir = make_temp_dir("trim_refusals");
    const SensorModel unit = differing_unit();
    const std::string ok = write_reading(dir, unit, "planck:2856", 1000, "ok.csv");
    // The A box measured only to 780 nm, where it is brightest: the golden unit's counts
    // modelled from it would lack the near infrared the unit read, and the trim would be
    // factors of about 0.5.
    const std::string cut = dir + "/A_to_780.csv";
    test::write_text(cut, test::illuminant_a_to_780_text());
    const std::string cut_source = "file:" + cut;
    const std::string kBeyondAnyUnit =
        "), but a unit's factors lie within a factor of 2.5 of the golden unit's";
    struct Case {
        const char* name;
        std::string counts;
        const char* source;
        const char* lux;  // --lux, or none
        std::string message;
        std::vector<std::string> golden_model = {};  // options for the golden unit's model
    } cases[] = {
        {"saturated", write_reading(dir, unit, "planck:2856", 20000, "bright.csv", 10),
         "planck:2856", nullptr, "saturates"},
        {"dark", write_reading(dir, unit, "planck:2856", 2, "dark.csv", 3), "planck:2856", nullptr,
         "too dark to trim from"},
        // A dead channel: NIR, which a box may leave dark, read dark where the golden unit
        // reads it lit, would get a factor of nothing.
        {"a dead NIR channel",
         edited_readings(ok, "nir_dead.csv", [](Sample& s) { s.counts[SPEC_CHANNEL_NIR] = 0; }),
         "planck:2856", nullptr,
         "': the unit's reading is too dark to trim from: NIR has 0 counts where the golden "
         "unit reads "},
        // The library does not scale counts by integration time: a unit read at another
        // than the golden file's is trimmed for readings it never takes.
        {"another integration time",
         edited_readings(ok, "atime_50.csv", [](Sample& s) { s.atime = 50; }), "planck:2856",
         nullptr,
         "': the unit was read with ATIME 50, ASTEP 999, but '" + source_path(kGolden) +
             "' says its counts were taken with ATIME 100, ASTEP 999"},
        // F1 read at three times, half or a third of its light: factors of about 0.2, 3.5
        // and one below 0 (the crosstalk correction takes more than the third leaves), none
        // a unit's.
        {"F1 at three times its light",
         edited_readings(ok, "f1_tripled.csv", [](Sample& s) { s.counts[SPEC_CHANNEL_F1] *= 3; }),
         "planck:2856", nullptr, kBeyondAnyUnit},
        {"F1 at half its light",
         edited_readings(ok, "f1_halved.csv", [](Sample& s) { s.counts[SPEC_CHANNEL_F1] /= 2; }),
         "planck:2856", nullptr, kBeyondAnyUnit},
        {"F1 at a third of its light",
         edited_readings(ok, "f1_third.csv", [](Sample& s) { s.counts[SPEC_CHANNEL_F1] /= 3; }),
         "planck:2856", nullptr, kBeyondAnyUnit},
        // A Clear count cut to a tenth: the library refuses the reading, named at its line.
        {"a reading the library refuses",
         edited_readings(ok, "clear_cut.csv",
                         [](Sample& s) { s.counts[SPEC_CHANNEL_CLEAR] /= 10; }),
         "planck:2856", nullptr, ": reference 'box': spec_find_mask_and_calc_cct returned -3"},
        // A row written twice: the message says where the rows are.
        {"more readings than references",
         write_readings(dir, unit, {"planck:2856", "planck:2856"}, 1000, "twice.csv"),
         "planck:2856", nullptr, "twice.csv has 2 readings (" + dir + "/twice.csv:"},
        {"unknown source", ok, "tungsten:2856", nullptr, "tungsten:2856"},
        {"a reference spectrum cut short", write_reading(dir, unit, cut_source, 1000, "cut.csv"),
         cut_source.c_str(), nullptr,
         "A_to_780.csv: the spectrum ends at 780 nm at 100 % of its peak"},
        {"infinite illuminance", ok, "planck:2856", "inf",
         "(--lux): reference 'box': the illuminance must be a finite number above 0 lx, not inf"},
        {"no illuminance", ok, "planck:2856", "0", "above 0 lx, not 0"},
        {"missing readings", dir + "/absent.csv", "planck:2856", nullptr,
         "speclight trim: error: --reference-counts '"},
        // The reading says it is of A: a --reference for another box is a mistake, whose
        // trim would be factors far from any unit's.
        {"another light than the reading's", ok, "planck:6500", nullptr,
         "field source: reference 'box' is a reading of 'planck:2856', but --reference 1 is "
         "'planck:6500'"},
        // A golden model behind a window the golden unit does not have reads the box at a
        // sixteenth of its light: that trim would be factors of 6.
        {"a golden model that is not the golden unit",
         ok,
         "planck:2856",
         nullptr,
         "K: this model is not the golden unit (give its measured responsivity with --sensor "
         "and its cover window with --window)",
         {"--window", source_path("data/sensor/window_dark_ink.csv")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir + "/" + c.name + ".xml";
        std::vector<std::string> args = trim_args(c.counts, {c.source}, out);
        if (c.lux) {
            args.push_back("--lux");
            args.push_back(c.lux);
        }
        args.insert(args.end(), c.golden_model.begin(), c.golden_model.end());
        const auto run = run_cli(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::ifstream(out).good()) << "a refused trim wrote " << out;
    }
}

// A line with the golden unit beside it trims to the golden unit's own readings
// (--golden-counts) instead of its model's: a reading equal to the model's counts gives the
// same file byte for byte; readings that do not pair with the unit's are refused.
TEST(Trim, TakesTheGoldenUnitsOwnReadings) {
    const std::string dir = make_temp_dir("trim_golden_counts");
    const SensorModel unit = differing_unit();
    const std::string counts = write_reading(dir, unit, "planck:2856", 1000, "unit.csv", 8);
    const std::string golden = write_reading(dir, make_sensor_model("", "", std::nullopt),
                                             "planck:2856", 1000, "golden.csv", 8);
    const std::string slow = dir + "/slow.csv";  // the golden reading at another ATIME
    std::string text = test::read_text(golden);
    const std::size_t row = text.find("\nbox,");
    ASSERT_NE(row, std::string::npos);
    const std::string golden_text = text;
    text.replace(text.find(",100,999,", row), 9, ",50,999,");
    test::write_text(slow, text);
    const std::string short_step = dir + "/short_step.csv";  // and at another ASTEP
    text = golden_text;
    text.replace(text.find(",100,999,", row), 9, ",100,499,");
    test::write_text(short_step, text);
    ASSERT_EQ(run_cli(trim_args(counts, {"planck:2856"}, dir + "/model.xml")).status, 0);
    std::vector<std::string> args = trim_args(counts, {"planck:2856"}, dir + "/measured.xml");
    args.insert(args.end(), {"--golden-counts", golden});
    const auto measured = run_cli(args);
    ASSERT_EQ(measured.status, 0) << measured.err;
    EXPECT_NE(measured.out.find("golden unit (its reading): "), std::string::npos);
    EXPECT_EQ(test::read_text(dir + "/measured.xml"), test::read_text(dir + "/model.xml"));

    const struct Case {
        const char* name;
        std::string golden;
        std::vector<std::string> sources;
        std::string counts;
        std::string message;
    } kCases[] = {
        {"another integration time",
         slow,
         {"planck:2856"},
         counts,
         "was taken with ATIME 50, ASTEP 999, the unit's with ATIME 100, ASTEP 999"},
        {"another integration step",
         short_step,
         {"planck:2856"},
         counts,
         "was taken with ATIME 100, ASTEP 499, the unit's with ATIME 100, ASTEP 999"},
        {"not one per reference",
         golden,
         {"planck:2856", "planck:2856"},
         write_readings(dir, unit, {"planck:2856", "planck:2856"}, 1000, "two.csv", 8),
         ": 1 golden readings for 2 reference readings"},
        // The golden reading's own faults are named at its own file and line.
        {"a golden reading of another light",
         write_reading(dir, make_sensor_model("", "", std::nullopt), "planck:3200", 1000,
                       "golden_3200.csv", 8),
         {"planck:2856"},
         counts,
         "golden_3200.csv:3: field source: the golden unit's reading 'box' is of "
         "'planck:3200', but its reference 'box' is 'planck:2856'"},
        {"a saturated golden reading",
         write_reading(dir, make_sensor_model("", "", std::nullopt), "planck:2856", 1000,
                       "golden_bright.csv", 10),
         {"planck:2856"},
         counts,
         "golden_bright.csv:3: reference 'box': the golden unit's reading saturates"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> refused = trim_args(c.counts, c.sources, dir + "/refused.xml");
        refused.insert(refused.end(), {"--golden-counts", c.golden});
        const auto run = run_cli(refused);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::ifstream(dir + "/refused.xml").good());
    }
}

// With --out - standard output carries the trimmed calibration alone (the report goes to
// standard error), so that it can be piped into a file the loader takes.
TEST(Trim, OnStandardOutputTheCalibrationAlone) {
    const std::string dir = make_temp_dir("trim_stdout");
    const std::string counts = write_reading(dir, differing_unit(), "planck:2856", 1000, "ref.csv");
    const auto to_file = run_cli(trim_args(counts, {"planck:2856"}, dir + "/unit.xml"));
    const auto to_stdout = run_cli(trim_args(counts, {"planck:2856"}, "-"));
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.out, test::read_text(dir + "/unit.xml"));
    EXPECT_NE(to_stdout.err.find("white_balance_data "), std::string::npos) << to_stdout.err;
    EXPECT_EQ(to_stdout.err.find("wrote"), std::string::npos) << to_stdout.err;
}

// --lux stands in for the readings' true_lux, which may then be anything: a line's
// counts file with a 0 there is trimmed as with the right one.
TEST(Trim, LuxStandsInForTheReadingsTruth) {
    const std::string dir = make_temp_dir("trim_lux");
    const std::string counts = write_reading(dir, differing_unit(), "planck:2856", 1000, "ref.csv");
    std::vector<std::string> lines = split(test::read_text(counts), '\n');
    std::size_t header = 0;
    while (lines[header].rfind("name,", 0) != 0) ++header;
    const std::vector<std::string> columns = split(lines[header], ',');
    const std::size_t true_lux =
        std::find(columns.begin(), columns.end(), "true_lux") - columns.begin();
    std::vector<std::string> row = split(lines[header + 1], ',');
    ASSERT_LT(true_lux, row.size());
    row[true_lux] = "0";
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (i == header + 1) {
            line.clear();
            for (std::size_t f = 0; f < row.size(); ++f) line += (f ? "," : "") + row[f];
        }
        text += line + (i + 1 < lines.size() ? "\n" : "");
    }
    const std::string zero = dir + "/zero_truth.csv";
    test::write_text(zero, text);
    std::vector<std::string> args = trim_args(zero, {"planck:2856"}, dir + "/zero.xml");
    args.insert(args.end(), {"--lux", "1000"});
    const auto with_lux = run_cli(args);
    ASSERT_EQ(with_lux.status, 0) << with_lux.err;
    ASSERT_EQ(run_cli(trim_args(counts, {"planck:2856"}, dir + "/unit.xml")).status, 0);
    EXPECT_EQ(test::read_text(dir + "/zero.xml"), test::read_text(dir + "/unit.xml"));
}

// What the trim cannot check but the user should know is a note in its report: a golden
// model far from the golden unit (here another unit drawn as the golden one), a --lux that
// overrides the readings' own illuminance. The bundled example gets neither.
TEST(Trim, NotesAGoldenModelFarFromTheTruthAndALuxOverTheColumn) {
    const std::vector<std::string> base = trim_args(
        source_path("data/calibration/unit_example/reference_counts.csv"), {"planck:2856"}, "-");
    const auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    const struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string note;  // empty: no note at all
    } kCases[] = {
        {"the bundled example", base, ""},
        {"a golden model of another unit", with({"--unit-seed", "1"}),
         "note: the golden calibration reads reference 'reference_A' (the golden unit's expected "
         "counts of it, as7341_responsivity.csv, unit seed 1) -6.1 % off its true illuminance "
         "and +2.4 % off its true CCT"},
        {"a --lux over the column", with({"--lux", "1100"}),
         "--lux 1100 lx is used for reference 'reference_A', not its true_lux 1000 lx"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto run = run_cli(c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.note.empty()) {
            EXPECT_EQ(run.err.find("note:"), std::string::npos) << run.err;
        } else {
            EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
        }
    }
}

TEST(Trim, TheTrimmedUnitReadsItsReferenceLightCloserToTheTruth) {
    const std::string dir = make_temp_dir("trim_truth");
    const SensorModel unit = differing_unit();
    const std::string counts = write_reading(dir, unit, "planck:2856", 1000, "ref.csv");
    const std::string out = dir + "/unit.xml";
    const auto run = run_cli(trim_args(counts, {"planck:2856"}, out));
    ASSERT_EQ(run.status, 0) << run.err;

    const CountReading reading = count_reading_of(
        read_samples_file(counts, default_channel_order()).samples.front(), counts, 0, "trim");
    const Spectrum truth = scaled_to_lux(light_spectrum("planck:2856", "."), 1000, "A");
    const double true_cct = reference_cct(tristimulus(truth)).cct_k;
    LoadedCalibration golden = LoadedCalibration::load(source_path(kGolden));
    LoadedCalibration trimmed = LoadedCalibration::load(out);
    const SampleMeasurement before = measure_reading(golden, reading);
    const SampleMeasurement after = measure_reading(trimmed, reading);
    ASSERT_TRUE(before.valid && after.valid);
    EXPECT_LT(std::fabs(after.cct_k - true_cct), std::fabs(before.cct_k - true_cct));
    EXPECT_LT(std::fabs(after.lux - 1000.0), std::fabs(before.lux - 1000.0));
    // The golden calibration itself reads the light within a per cent; so must the trim.
    EXPECT_LT(std::fabs(after.cct_k - true_cct) / true_cct, 0.01);
    EXPECT_LT(std::fabs(after.lux - 1000.0) / 1000.0, 0.01);
}

// With several reference lights, one factor per channel cannot make every channel of the
// unit read every light as the golden unit's does (a shifted pass band changes a channel's
// ratio from light to light); the trim makes the unit read what matters alike instead,
// each light's chromaticity and illuminance. Trimmed from either light alone, the other
// one reads visibly off.
// Readings in a file without a source column cannot say what they are of: a reading of
// another light than its --reference is refused when it is far from the golden unit's
// reading (units differ by a few per cent), and noted when the trim cannot match it.
TEST(Trim, ReadingsOfOtherLightsThanNamedAreNotedOrRefused) {
    const std::string dir = make_temp_dir("trim_mislabelled");
    const SensorModel unit = differing_unit();
    const std::string with_source =
        write_readings(dir, unit, {"planck:2856", "planck:4000"}, 1000, "with_source.csv");
    std::string text;
    for (const std::string& line : split(test::read_text(with_source), '\n')) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            text += line + "\n";
            continue;
        }
        const std::size_t first = line.find(',');
        const std::size_t second = line.find(',', first + 1);
        text += line.substr(0, first) + line.substr(second) + "\n";  // without `source`
    }
    const std::string counts = dir + "/readings.csv";
    test::write_text(counts, text);

    const auto noted = run_cli(trim_args(counts, {"planck:2856", "planck:4400"}, dir + "/n.xml"));
    EXPECT_EQ(noted.status, 0) << noted.err;
    EXPECT_NE(noted.out.find("note: the trimmed unit reads reference 'box' -"), std::string::npos)
        << noted.out;
    EXPECT_NE(noted.out.find("off the golden unit's reading of it: the trim could not match it"),
              std::string::npos)
        << noted.out;
    const auto matched = run_cli(trim_args(counts, {"planck:2856", "planck:4000"}, dir + "/m.xml"));
    EXPECT_EQ(matched.status, 0) << matched.err;
    EXPECT_EQ(matched.out.find("note:"), std::string::npos) << matched.out;

    const std::string out = dir + "/r.xml";
    const auto refused = run_cli(trim_args(counts, {"planck:2856", "daylight:D65"}, out));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("speclight trim: error: the trim would need white-balance factor "),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("but a unit's factors lie within a factor of 2.5 of the golden "
                               "unit's: is each reading of the light its reference names?"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(std::ifstream(out).good());

    // A unit far from the golden one but genuine (32 % off in CCT untrimmed under a 10000 K
    // box) is trimmed.
    test::write_text(dir + "/box.csv", "name,source,lux\nbox,daylight:10000,1000\n");
    ASSERT_EQ(run_cli({"make-samples", "--lights", dir + "/box.csv", "--unit-seed", "483", "--out",
                       dir + "/far.csv"})
                  .status,
              0);
    const auto far = run_cli(trim_args(dir + "/far.csv", {"daylight:10000"}, dir + "/far.xml"));
    EXPECT_EQ(far.status, 0) << far.err;
}

TEST(Trim, SeveralReferencesAreEachReadInTheGoldenUnitsColour) {
    const std::string dir = make_temp_dir("trim_several");
    const SensorModel unit = differing_unit();
    const SensorModel nominal =
        load_sensor_model(source_path("data/sensor/as7341_responsivity.csv"));
    const std::vector<std::string> sources = {"planck:2856", "daylight:D65"};
    const std::string counts = write_readings(dir, unit, sources, 1000, "refs.csv");
    auto trim_from = [&](const std::vector<std::string>& refs, const std::string& counts_file,
                         const std::string& out) {
        const auto run = run_cli(trim_args(counts_file, refs, out));
        EXPECT_EQ(run.status, 0) << run.err;
    };
    trim_from(sources, counts, dir + "/both.xml");
    trim_from({sources[0]}, write_reading(dir, unit, sources[0], 1000, "a.csv"), dir + "/a.xml");
    trim_from({sources[1]}, write_reading(dir, unit, sources[1], 1000, "d65.csv"),
              dir + "/d65.xml");

    LoadedCalibration golden = LoadedCalibration::load(source_path(kGolden));
    const auto rows = read_samples_file(counts, default_channel_order()).samples;
    ASSERT_EQ(rows.size(), sources.size());
    // How far the unit trimmed by `file` reads reference j from the golden unit: u'v' and
    // relative illuminance.
    auto difference = [&](const std::string& file, std::size_t j) {
        LoadedCalibration trimmed = LoadedCalibration::load(dir + "/" + file);
        const CountReading reading = count_reading_of(rows[j], counts, 0, "trim");
        CountReading expected;
        expected.exposure = reading.exposure;
        expected.counts = simulate_counts(
            nominal, scaled_to_lux(light_spectrum(sources[j], "."), 1000, sources[j]),
            expected.exposure, nullptr);
        const SampleMeasurement g = measure_reading(golden, expected);
        const SampleMeasurement u = measure_reading(trimmed, reading);
        return std::pair{delta_uv_prime(uv_prime_of_xy(g.x, g.y), uv_prime_of_xy(u.x, u.y)),
                         std::fabs(u.lux / g.lux - 1.0)};
    };
    for (std::size_t j = 0; j < sources.size(); ++j) {
        SCOPED_TRACE(sources[j]);
        const auto [duv, lux] = difference("both.xml", j);
        EXPECT_LT(duv, 0.0001);
        EXPECT_LT(lux, 0.004);
    }
    // The light a single-light trim did not see reads off by several times that.
    for (const auto& [file, j] :
         {std::pair{"a.xml", std::size_t{1}}, std::pair{"d65.xml", std::size_t{0}}}) {
        SCOPED_TRACE(file);
        const auto [duv, lux] = difference(file, j);
        EXPECT_GT(duv, 0.0005);
        EXPECT_GT(lux, 0.006);
    }
}

}  // namespace
}  // namespace speclight::host
