// Fuzz target: the calibration loader. The bytes become a calibration file that
// spec_param_load_from_xml loads into a zero-filled record; InitData and one measurement
// then run on whatever was loaded, as the set-up and the first sample of the service do.
// The set-up entry point, pointed at the same file, must come to the same record and the
// same verdict. The list numbers of the file are read by a fast path of their own; on the
// same bytes it must give what the standard conversion gives, bit for bit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/calibration_path.h"
#include "config/number_conversion.h"
#include "fuzz_support.h"
#include "speclight.h"

using speclight::fuzz::MaskVariables;
using speclight::fuzz::require;
using speclight::fuzz::require_all_or_none;
using speclight::fuzz::same_bytes;

namespace {

// The record without its mask pointer, and its masks.
bool same_record(const spec_param_from_xml_t& a, const spec_param_from_xml_t& b) {
    if (!same_bytes(&a, &b, offsetof(spec_param_from_xml_t, masks))) return false;
    if (a.mask_count != b.mask_count) return false;
    return a.mask_count == 0 ||
           same_bytes(a.masks, b.masks, sizeof(spec_light_source_mask_t) * a.mask_count);
}

// The set-up entry point on a zero-filled record: the loader and InitData in one call.
void check_setup(const spec_param_from_xml_t& loaded_record, int32_t loaded, int32_t prepared) {
    auto record = std::make_unique<spec_param_from_xml_t>();
    std::memset(record.get(), 0, sizeof *record);
    MaskVariables vars;
    const int32_t result = GetAlgoParamFromXml(record.get(), &vars.data, &vars.min, &vars.max);
    require(result == (loaded == SPEC_OK && prepared == SPEC_OK ? SPEC_OK : SPEC_ERR_FAIL),
            "set-up verdict differs from loader and InitData", result);
    require(same_record(*record, loaded_record), "set-up loaded another record");
    require(prepared == SPEC_OK ? vars.all_set() : vars.all_null(),
            "set-up handed over the wrong prepared data", prepared);
    vars.release(static_cast<uint16_t>(record->mask_count));
    std::free(record->masks);
}

// What one conversion gave: the value's bits and where it ended, or which exception.
struct Conversion {
    enum Outcome { kValue, kInvalid, kOutOfRange } outcome = kValue;
    uint32_t bits = 0;
    const char* end = nullptr;
};

template <typename Convert>
Conversion convert(Convert&& conversion) {
    Conversion c;
    try {
        const float value = conversion(&c.end);
        std::memcpy(&c.bits, &value, sizeof c.bits);
    } catch (const std::invalid_argument&) {
        c = Conversion{Conversion::kInvalid, 0, nullptr};
    } catch (const std::out_of_range&) {
        c = Conversion{Conversion::kOutOfRange, 0, nullptr};
    }
    return c;
}

// The fast list-number reader against the standard conversion, at the start of the bytes
// and after each of the first commas and tag ends: wherever a list item could start.
void check_number_conversion(const uint8_t* data, std::size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const char* item = text.data();
    for (int items = 0; item != nullptr && items < 64; ++items) {
        const Conversion fast = convert(
            [&](const char** end) { return speclight::config::read_list_number(item, end); });
        const Conversion standard =
            convert([&](const char** end) { return speclight::config::to_float(item, end); });
        require(fast.outcome == standard.outcome, "list number: other outcome", fast.outcome);
        require(fast.bits == standard.bits, "list number: other value",
                static_cast<long>(fast.bits));
        require(fast.end == standard.end, "list number: other end", fast.end - standard.end);
        item = std::strpbrk(item, ",>");
        if (item != nullptr) ++item;
    }
}

bool terminated(const char* text) {
    return std::memchr(text, '\0', SPEC_MASK_TEXT_LEN) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    speclight::fuzz::discard_log();
    // Set-up finds no device tree and takes the default file: the fuzzer's.
    speclight::config::testing::set_locations({"/nonexistent/AS7341_",
                                               speclight::fuzz::calibration_path("loader"),
                                               "/nonexistent/product-name"});
    speclight::config::testing::reset_file_path();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    check_number_conversion(data, size);
    const std::string& path = speclight::fuzz::calibration_path("loader");
    speclight::fuzz::write_file(path, data, size);

    auto record = std::make_unique<spec_param_from_xml_t>();
    std::memset(record.get(), 0, sizeof *record);
    spec_param_from_xml_t& p = *record;
    const int32_t loaded = spec_param_load_from_xml(
        path.c_str(), p.channel_config, p.white_balance_data, p.calibration_matrix,
        p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.lux_corr_coeff, &p.a_gain,
        &p.flicker_sample_rate, &p.masks, &p.mask_count);
    require(loaded == SPEC_OK || loaded == SPEC_ERR_CONFIG, "loader result", loaded);
    require(p.mask_count == 0 || p.masks != nullptr, "masks counted but no block",
            static_cast<long>(p.mask_count));
    if (loaded == SPEC_OK) require(p.mask_count == 0 || p.masks != nullptr, "loaded no masks");
    for (uint32_t i = 0; i < p.mask_count; ++i) {
        require(terminated(p.masks[i].type) && terminated(p.masks[i].name),
                "mask text not terminated", static_cast<long>(i));
    }

    // Set-up prepares the mask data whatever the loader returned.
    const uint16_t count = static_cast<uint16_t>(p.mask_count);
    MaskVariables vars;
    const int32_t prepared = InitData(p.masks, &vars.min, &vars.max, count, &vars.data);
    require(prepared == SPEC_OK || prepared == SPEC_ERR_FAIL || prepared == SPEC_ERR_DATA,
            "InitData result", prepared);
    require(prepared == SPEC_OK ? vars.all_set() : vars.all_null(),
            "InitData handed over the wrong data", prepared);
    require(count != 0 || prepared == SPEC_ERR_FAIL, "prepared zero masks");
    check_setup(p, loaded, prepared);

    // The first sample; with no prepared data the entry point prepares it again.
    spec_cct_and_lux_input_t input{{1200, 1800, 2600, 3100, 3500, 3300, 2900, 2100, 800, 16000}, 0};
    spec_cct_and_lux_output_t out;
    std::memset(&out, 0xA5, sizeof out);
    const spec_cct_and_lux_output_t untouched = out;
    const int32_t measured =
        CalcAS7341CCTAndLux(&input, &out, &p, &vars.data, &vars.min, &vars.max);
    require(measured == SPEC_OK || measured == SPEC_ERR_FAIL, "entry point result", measured);
    if (measured != SPEC_OK) require(same_bytes(&out, &untouched, sizeof out), "output written");
    require_all_or_none(vars, "prepared data half set by the entry point");
    require(prepared != SPEC_OK || vars.all_set(), "entry point dropped prepared data");

    vars.release(count);
    std::free(p.masks);
    return 0;
}
