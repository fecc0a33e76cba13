// The set-up entry point: locate the calibration file, load it, prepare the masks, and
// log each failure once with its cause.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/calibration_path.h"
#include "platform/platform.h"
#include "speclight.h"
#include "support/calibration_writer.h"
#include "support/log_capture.h"
#include "support/prepared_masks.h"
#include "support/temp_dir.h"

namespace {

namespace path_testing = speclight::config::testing;
using speclight::test::CalibrationDescription;
using speclight::test::error_entry;
using speclight::test::info_entry;
using speclight::test::LogCapture;
using speclight::test::LogEntry;
using speclight::test::new_record;
using speclight::test::record_as_loaded;
using speclight::test::RecordPtr;
using speclight::test::TempDir;
using speclight::test::typical_calibration;

using speclight::test::PreparedMasks;

int32_t set_up(spec_param_from_xml_t* record, PreparedMasks& prepared) {
    const int32_t result =
        GetAlgoParamFromXml(record, &prepared.data, &prepared.min, &prepared.max);
    if (prepared.data != nullptr) prepared.count = static_cast<uint16_t>(record->mask_count);
    return result;
}

void expect_same_doubles(const double* want, const double* got, std::size_t count) {
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::memcmp(want, got, count * sizeof(double)), 0);
}

// The prepared data equals what the mask preparation makes of `masks`.
void expect_prepared_from(const spec_param_from_xml_t& masks_from, const PreparedMasks& got) {
    PreparedMasks want;
    ASSERT_EQ(InitData(masks_from.masks, &want.min, &want.max,
                       static_cast<uint16_t>(masks_from.mask_count), &want.data),
              SPEC_OK);
    want.count = masks_from.mask_count;
    expect_same_doubles(want.min, got.min, SPEC_VISIBLE_LEN);
    expect_same_doubles(want.max, got.max, SPEC_VISIBLE_LEN);
    ASSERT_NE(got.data, nullptr);
    for (uint32_t i = 0; i < want.count; ++i) {
        SCOPED_TRACE("mask " + std::to_string(i));
        expect_same_doubles(want.data[i], got.data[i], SPEC_VISIBLE_LEN);
    }
}

void expect_record(const spec_param_from_xml_t& want, const spec_param_from_xml_t& got) {
    EXPECT_EQ(std::memcmp(want.channel_config, got.channel_config, sizeof want.channel_config), 0);
    constexpr std::size_t kListBytes = offsetof(spec_param_from_xml_t, a_gain) -
                                       offsetof(spec_param_from_xml_t, white_balance_data);
    EXPECT_EQ(std::memcmp(want.white_balance_data, got.white_balance_data, kListBytes), 0)
        << "the five number lists";
    EXPECT_EQ(want.a_gain, got.a_gain);
    EXPECT_EQ(want.flicker_sample_rate, got.flicker_sample_rate);
    ASSERT_EQ(want.mask_count, got.mask_count);
    EXPECT_EQ(std::memcmp(want.masks, got.masks, want.mask_count * sizeof(*want.masks)), 0);
}

// Counts of a sensor in front of a black body at `temp_k`: each visible and NIR channel
// in proportion to the source's power at the channel's centre, Clear their sum.
spec_cct_and_lux_input_t black_body_sample(double temp_k) {
    auto planck = [temp_k](double nm) {
        const double m = nm * 1e-9;
        return 1.0 / (std::pow(m, 5) * (std::exp(1.4387769e-2 / (m * temp_k)) - 1.0));
    };
    spec_cct_and_lux_input_t input{};
    uint32_t visible = 0;
    for (int i = 0; i < 9; ++i) {
        const double centre = speclight::test::typical_channel_centre_nm(i);
        input.counts[i] = static_cast<uint32_t>(std::lround(4000.0 * planck(centre) / planck(560)));
        if (i < 8) visible += input.counts[i];
    }
    input.counts[9] = visible;
    return input;
}

class SetUpEntryPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        path_testing::reset_file_path();
        path_testing::set_locations(
            {dir_.file("AS7341_"), default_file(), dir_.file("product-name")});
    }
    void TearDown() override {
        path_testing::restore_device_locations();
        path_testing::reset_file_path();
    }

    std::string default_file() const { return dir_.file("AS7341.xml"); }
    // The product file of "phone" and a device tree that names it.
    void install_product_file(const CalibrationDescription& calibration) {
        dir_.write("product-name", std::string("phone\0", 6));
        speclight::test::write_calibration_file(dir_.file("AS7341_phone.xml"), calibration);
    }

    TempDir dir_;
    LogCapture log_;
};

TEST_F(SetUpEntryPoint, NullRecordIsRefusedFirst) {
    speclight::test::write_calibration_file(default_file(), typical_calibration());
    PreparedMasks prepared;
    EXPECT_EQ(set_up(nullptr, prepared), SPEC_ERR_FAIL);
    EXPECT_EQ(log_.entries(),
              std::vector<LogEntry>{error_entry("GetAlgoParamFromXml : paramFromXml is null !")});
    EXPECT_STREQ(speclight::config::calibration_file_path(), "") << "no path was resolved";
    EXPECT_EQ(prepared.data, nullptr);
}

// Each failure is logged once; the mask preparation runs whatever the load returned.
TEST_F(SetUpEntryPoint, FailuresAreLoggedWithTheirCause) {
    const LogEntry kStart = info_entry("GetAlgoParamFromXml");
    const LogEntry kNoDeviceTree = error_entry("getParaXmlPath: failed to read device tree");
    struct Case {
        const char* name;
        void (*edit)(CalibrationDescription&);  // null: no calibration file at all
        std::vector<LogEntry> log;
        bool prepared;
    } const cases[] = {
        {"no calibration file",
         nullptr,
         {kStart, kNoDeviceTree, error_entry("Error on InitData -1\n")},
         false},
        {"load aborted, no masks: only the preparation is reported",
         [](CalibrationDescription& c) { c.version = "0.2"; },
         {kStart, kNoDeviceTree, error_entry("Error on InitData -1\n")},
         false},
        {"masks complete, lux_corr_coeff missing",
         [](CalibrationDescription& c) { c.raw["lux_corr_coeff"] = std::nullopt; },
         {kStart, kNoDeviceTree, error_entry("Error on load ../xml/AS7341.xml: -4\n")},
         true},
        {"zero masks",
         [](CalibrationDescription& c) { c.masks.clear(); },
         {kStart, kNoDeviceTree, error_entry("Error on InitData -1\n")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path_testing::reset_file_path();
        std::remove(default_file().c_str());
        CalibrationDescription file = typical_calibration();
        if (c.edit != nullptr) {
            c.edit(file);
            speclight::test::write_calibration_file(default_file(), file);
        }
        RecordPtr record = new_record(0);
        PreparedMasks prepared;
        log_.clear();

        EXPECT_EQ(set_up(record.get(), prepared), SPEC_ERR_FAIL);
        EXPECT_EQ(log_.entries(), c.log);
        if (c.edit == nullptr) {
            const RecordPtr zero = new_record(0);
            EXPECT_EQ(std::memcmp(zero.get(), record.get(), sizeof(*zero)), 0)
                << "the record stays zero-filled";
        }
        if (c.prepared) {
            // The service gets the prepared data of the complete masks all the same.
            expect_prepared_from(*record_as_loaded(file), prepared);
        } else {
            EXPECT_EQ(prepared.data, nullptr);
            EXPECT_EQ(prepared.min, nullptr);
            EXPECT_EQ(prepared.max, nullptr);
        }
    }
}

TEST_F(SetUpEntryPoint, CompleteFileFillsRecordAndVariables) {
    const CalibrationDescription file = typical_calibration();
    install_product_file(file);
    RecordPtr record = new_record(0);
    PreparedMasks prepared;
    EXPECT_EQ(set_up(record.get(), prepared), SPEC_OK);
    EXPECT_EQ(log_.entries(), std::vector<LogEntry>{info_entry("GetAlgoParamFromXml")});
    const RecordPtr expected = record_as_loaded(file);
    expect_record(*expected, *record);
    expect_prepared_from(*expected, prepared);
}

// The service's whole life: set-up, then measurements, with the record and variables
// that set-up filled. The result is that of the same measurement on the calibration
// built in memory.
TEST_F(SetUpEntryPoint, MeasuresEndToEnd) {
    const CalibrationDescription file = typical_calibration();
    install_product_file(file);
    RecordPtr record = new_record(0);
    PreparedMasks prepared;
    ASSERT_EQ(set_up(record.get(), prepared), SPEC_OK);

    const RecordPtr reference = record_as_loaded(file);
    PreparedMasks reference_prepared;
    for (double temp_k : {2856.0, 4000.0, 6504.0}) {
        SCOPED_TRACE(std::to_string(temp_k) + " K");
        const spec_cct_and_lux_input_t sample = black_body_sample(temp_k);
        spec_cct_and_lux_output_t output{};
        ASSERT_EQ(CalcAS7341CCTAndLux(&sample, &output, record.get(), &prepared.data, &prepared.min,
                                      &prepared.max),
                  SPEC_OK);
        spec_cct_and_lux_output_t want{};
        ASSERT_EQ(CalcAS7341CCTAndLux(&sample, &want, reference.get(), &reference_prepared.data,
                                      &reference_prepared.min, &reference_prepared.max),
                  SPEC_OK);
        reference_prepared.count = reference->mask_count;
        EXPECT_EQ(output.lux, want.lux);
        EXPECT_EQ(output.cct, want.cct);
        EXPECT_EQ(output.valid, want.valid);

        EXPECT_GT(output.lux, 0.0f);
        EXPECT_EQ(output.valid, 1);
        // The whole kelvins come from the masks' temperatures, the fraction is the
        // measured CCT / 100000: near the source's own temperature.
        const float whole = std::floor(output.cct);
        EXPECT_GE(whole, 2800.0f);
        EXPECT_LE(whole, 6504.0f);
        const double measured_k = (output.cct - whole) * 100000.0;
        EXPECT_NEAR(measured_k, temp_k, 0.1 * temp_k);
    }
}

// Repeated set-ups on the same record, each followed by measurements, and set-ups whose
// allocations fail one after another: nothing leaks (LeakSanitizer checks the heap at exit)
// and every outcome is reported.
TEST_F(SetUpEntryPoint, RepeatedSetUpsDoNotLeak) {
    install_product_file(typical_calibration());
    RecordPtr record = new_record(0);
    PreparedMasks prepared;
    const spec_cct_and_lux_input_t sample = black_body_sample(4000.0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        prepared.release();  // the service's part before it sets up again
        ASSERT_EQ(set_up(record.get(), prepared), SPEC_OK);
        for (int i = 0; i < 3; ++i) {
            spec_cct_and_lux_output_t output{};
            EXPECT_EQ(CalcAS7341CCTAndLux(&sample, &output, record.get(), &prepared.data,
                                          &prepared.min, &prepared.max),
                      SPEC_OK);
        }
    }

    namespace heap = speclight::platform::testing;
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        prepared.release();
        log_.clear();
        heap::fail_allocation(n);
        const int32_t result = set_up(record.get(), prepared);
        const long allocations = heap::allocation_count();
        heap::fail_allocation(0);
        if (allocations < n) {  // nothing failed: done
            EXPECT_EQ(result, SPEC_OK);
            EXPECT_GT(n, 4) << "the mask block and the prepared arrays were each refused";
            break;
        }
        EXPECT_EQ(result, SPEC_ERR_FAIL);
        EXPECT_EQ(prepared.data, nullptr);
        ASSERT_FALSE(log_.entries().empty());
        // The preparation fails (-1 for its own blocks, -3 for its scratch); when the mask
        // block itself fails, the load aborts and leaves no masks to prepare.
        const LogEntry& last = log_.entries().back();
        EXPECT_TRUE(last == error_entry("Error on InitData -1\n") ||
                    last == error_entry("Error on InitData -3\n"))
            << last.text;
        ASSERT_LT(n, 20) << "set-up should need only a few allocations";
    }
}

}  // namespace
