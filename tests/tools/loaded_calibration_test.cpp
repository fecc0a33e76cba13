// The calibration owner: its measurement gives every field of the two pipelines and the
// measurement entry point's record bit for bit in one pass, a refused sample is an outcome with the
// pipeline's own code, and measuring never changes the owner.
#include "calibration/loaded_calibration.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "calibration/check.h"
#include "cli_runner.h"
#include "common/tool_error.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

using test::source_path;

const std::string& kCalibration = test::kExampleCalibration;

// A spread of samples: every gain code, dim to saturated counts, one channel only,
// channels in any proportion (a fixed linear congruential sequence).
std::vector<std::pair<PositionCounts, uint8_t>> many_samples() {
    std::vector<std::pair<PositionCounts, uint8_t>> samples;
    uint32_t state = 7341;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int n = 0; n < 3000; ++n) {
        PositionCounts counts{};
        const uint32_t scale = 1u << (next() % 17);  // 1 .. 65536
        for (uint32_t& c : counts) c = next() % (scale + 1);
        if (n % 97 == 0) {
            counts.fill(0);
            counts[static_cast<std::size_t>(n % SPEC_CHANNEL_COUNT)] = 1000;
        }
        samples.push_back({counts, static_cast<uint8_t>(next() % 11)});
    }
    return samples;
}

TEST(LoadedCalibration, MeasureGivesTheEntryPointsRecordBitForBit) {
    const LoadedCalibration calibration = LoadedCalibration::load(source_path(kCalibration));
    // The entry point reads the gain code from the record: a copy of it of its own, and the
    // owner's prepared masks (which it only reads when they are there).
    auto record = std::make_unique<spec_param_from_xml_t>(calibration.param());
    double** data = const_cast<double**>(calibration.mask_data());
    double* min = const_cast<double*>(calibration.mask_min());
    double* max = const_cast<double*>(calibration.mask_max());
    int measured = 0;
    int refused = 0;
    for (const auto& [counts, gain] : many_samples()) {
        SCOPED_TRACE(testing::Message()
                     << "gain " << int(gain) << " counts " << counts[0] << "," << counts[9]);
        spec_cct_and_lux_input_t input{};
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) input.counts[i] = counts[i];
        input.gain = gain;
        record->a_gain = gain;
        spec_cct_and_lux_output_t expected{};
        const int32_t entry =
            CalcAS7341CCTAndLux(&input, &expected, record.get(), &data, &min, &max);
        SampleMeasurement m;
        const LibraryOutcome outcome = calibration.measure(counts, gain, m);
        ASSERT_EQ(outcome.ok(), entry == SPEC_OK) << outcome.reason();
        if (!outcome.ok()) {
            ++refused;
            continue;
        }
        ++measured;
        // Field by field, as bits (the record's padding is no result).
        EXPECT_EQ(std::memcmp(&m.output.lux, &expected.lux, sizeof expected.lux), 0);
        EXPECT_EQ(std::memcmp(&m.output.cct, &expected.cct, sizeof expected.cct), 0);
        EXPECT_EQ(m.output.valid, expected.valid);
        EXPECT_EQ(m.output.lux, static_cast<float>(m.lux));
    }
    EXPECT_GT(measured, 2500);
    EXPECT_EQ(calibration.calibration_gain_code(), 9);  // measuring left the record alone
    (void)refused;
}

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One pass gives what calling spec_calculate_cct_ev and then spec_find_mask_and_calc_cct
// gives: every double to the bit, the texts, and the code of the first that refuses. All-zero
// counts (refused by the first) and one-channel samples whose mean over 380..750 nm is not
// positive (refused by the second) are among the samples.
TEST(LoadedCalibration, MeasureGivesBothPipelinesFieldsBitForBit) {
    const LoadedCalibration calibration = LoadedCalibration::load(source_path(kCalibration));
    const spec_param_from_xml_t& p = calibration.param();
    std::vector<std::pair<PositionCounts, uint8_t>> samples = many_samples();
    samples.push_back({PositionCounts{}, 9});
    int refused[2] = {0, 0};
    for (const auto& [counts, gain] : samples) {
        SCOPED_TRACE(testing::Message()
                     << "gain " << int(gain) << " counts " << counts[0] << "," << counts[9]);
        spec_cct_and_lux_input_t input{};
        for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) input.counts[i] = counts[i];
        input.gain = gain;
        uint8_t valid = 0;
        double cct = 0.0, lux = 0.0;
        const int32_t first =
            spec_calculate_cct_ev(&input, &p, p.white_balance_data, p.lux_corr_coeff, input.gain,
                                  gain, p.spec_value_scaling, p.x_talk_nir_clear_to_fx,
                                  p.calibration_matrix, &valid, &cct, &lux);
        double x = 0, y = 0, duv = 0, weighted = 0, similarity = 0;
        char type[SPEC_MASK_TEXT_LEN] = {};
        char name[SPEC_MASK_TEXT_LEN] = {};
        const int32_t second =
            first != SPEC_OK
                ? SPEC_OK
                : spec_find_mask_and_calc_cct(
                      &input, &p, p.white_balance_data, p.lux_corr_coeff, input.gain, gain,
                      p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.masks,
                      static_cast<uint16_t>(p.mask_count), p.calibration_matrix, &x, &y, &duv,
                      &valid, &cct, &weighted, type, name, &similarity, calibration.mask_min(),
                      calibration.mask_max(), const_cast<double* const*>(calibration.mask_data()));
        SampleMeasurement m;
        const LibraryOutcome outcome = calibration.measure(counts, gain, m);
        if (first != SPEC_OK || second != SPEC_OK) {
            ++refused[first != SPEC_OK ? 0 : 1];
            EXPECT_STREQ(outcome.function, first != SPEC_OK ? "spec_calculate_cct_ev"
                                                            : "spec_find_mask_and_calc_cct");
            EXPECT_EQ(outcome.code, first != SPEC_OK ? first : second);
            continue;
        }
        ASSERT_TRUE(outcome.ok()) << outcome.reason();
        EXPECT_TRUE(same_bits(m.lux, lux));
        EXPECT_TRUE(same_bits(m.cct_k, cct));
        EXPECT_EQ(m.valid, valid != 0);
        EXPECT_TRUE(same_bits(m.x, x));
        EXPECT_TRUE(same_bits(m.y, y));
        EXPECT_TRUE(same_bits(m.duv, duv));
        EXPECT_TRUE(same_bits(m.weighted_cct_k, weighted));
        EXPECT_TRUE(same_bits(m.similarity, similarity));
        EXPECT_EQ(m.mask_type, type);
        EXPECT_EQ(m.mask_name, name);
    }
    EXPECT_GT(refused[0], 0);
    EXPECT_GT(refused[1], 0);
}

// The entry point answers -1; the owner says which pipeline refused and with what.
// content() gives back what was loaded: an owner built from it holds the same record and
// the same prepared masks, bit for bit.
TEST(LoadedCalibration, ContentRebuildsTheSameRecord) {
    const LoadedCalibration loaded = LoadedCalibration::load(source_path(kCalibration));
    const LoadedCalibration rebuilt(loaded.content());
    const spec_param_from_xml_t& a = loaded.param();
    const spec_param_from_xml_t& b = rebuilt.param();
    ASSERT_EQ(a.mask_count, b.mask_count);
    for (uint32_t m = 0; m < a.mask_count; ++m) {
        EXPECT_STREQ(a.masks[m].type, b.masks[m].type);
        EXPECT_STREQ(a.masks[m].name, b.masks[m].name);
        EXPECT_EQ(a.masks[m].cct, b.masks[m].cct);
        EXPECT_EQ(std::memcmp(a.masks[m].spectrum, b.masks[m].spectrum, sizeof a.masks[m].spectrum),
                  0);
    }
    spec_param_from_xml_t a_values = a;
    spec_param_from_xml_t b_values = b;
    a_values.masks = b_values.masks = nullptr;
    EXPECT_EQ(std::memcmp(&a_values, &b_values, sizeof a_values), 0);
    EXPECT_EQ(std::memcmp(loaded.mask_min(), rebuilt.mask_min(), SPEC_VISIBLE_LEN * sizeof(double)),
              0);
    for (uint32_t m = 0; m < a.mask_count; ++m) {
        EXPECT_EQ(std::memcmp(loaded.mask_data()[m], rebuilt.mask_data()[m],
                              SPEC_VISIBLE_LEN * sizeof(double)),
                  0);
    }
}

TEST(LoadedCalibration, RefusedSamplesAreOutcomesWithThePipelinesCode) {
    const LoadedCalibration calibration = LoadedCalibration::load(source_path(kCalibration));
    SampleMeasurement m;
    m.mask_name = "untouched";
    const LibraryOutcome dark = calibration.measure(PositionCounts{}, 9, m);
    EXPECT_FALSE(dark.ok());
    EXPECT_EQ(dark.code, SPEC_ERR_PARAM);
    EXPECT_STREQ(dark.function, "spec_calculate_cct_ev");
    EXPECT_NE(dark.reason().find("the counts give no light"), std::string::npos);
    EXPECT_EQ(m.mask_name, "untouched");

    Calibration no_masks;
    no_masks.channel_config = default_channel_order();
    no_masks.calibration_matrix.assign(SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT, 0.0f);
    const LoadedCalibration bare(no_masks);
    EXPECT_FALSE(bare.has_masks());
    EXPECT_EQ(bare.measure(PositionCounts{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, m).code,
              SPEC_ERR_PARAM);
}

TEST(LoadedCalibration, FilesThatCannotBeUsedAreToolErrors) {
    const std::string dir = test::make_temp_dir("owner_files");
    const std::string big = dir + "/big.xml";
    test::write_text(big, std::string(kMaxCalibrationFileBytes + 1, ' '));
    // A pipe with no writer: opening it would wait for ever.
    const std::string fifo = dir + "/fifo.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const struct Case {
        const char* name;
        std::string path;
        const char* says;
    } kCases[] = {
        {"missing", dir + "/absent.xml", "No such file"},
        {"folder", dir, "it is a folder"},
        {"over the size limit", big, "larger than 16 MiB"},
        {"a pipe", fifo, "it is not a regular file"},
        {"refused", source_path("data/sensor/as7341_responsivity.csv"), "SPEC_ERR_CONFIG"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            (void)LoadedCalibration::load(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const ToolError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// The NaN a calibration may hold reaches the results; the owner names the field.
TEST(LoadedCalibration, NonFiniteResultsAreNamed) {
    SampleMeasurement m;
    EXPECT_EQ(m.non_finite_field(), nullptr);
    m.y = std::nan("");
    EXPECT_STREQ(m.non_finite_field(), "y");
    m.lux = HUGE_VAL;
    EXPECT_STREQ(m.non_finite_field(), "lux");
}

}  // namespace
}  // namespace speclight::host
