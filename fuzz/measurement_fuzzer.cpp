// Fuzz target: the measurement. The bytes become a parameter record (channel map, gain
// code, coefficients, matrix), light-source masks and one sample of counts; the
// measurement entry point (with lazy mask preparation), both pipelines and the stand-alone
// mask operations then run on them, and their results are checked against each other.
//
// Input layout (little-endian; bytes past the end read as zero):
//   u8   a_gain
//   u8   masks: 255 -> 505 + (low 4 bits of a_gain) masks, around the 512 that the
//        classification can score (rare: such runs are slow); otherwise (value % 9) masks
//   10 x u8 (signed) channel_config, 10 x u32 counts, u32 gain word
//   10 x f64 white_balance_data, 10 x f64 spec_value_scaling, 10 x f64 x_talk_nir_clear_to_fx,
//   4 x f64 lux_corr_coeff
//   u16  matrix pool size P = 1 + value % 6210, then P x f64; matrix entry k = pool[k % P]
//   u16 start, u16 end: the range given to the stand-alone mask operations
//   per mask, while bytes remain: f64 cct; type and name each as u8 length L and L bytes
//        (L = 255: the whole field filled, unterminated); u8 spectrum pool size S - 1,
//        then S x f64, spectrum entry j = pool[j % S]. A mask for which no bytes remain
//        copies the previous one (cct + 1).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "speclight.h"

using speclight::fuzz::ByteReader;
using speclight::fuzz::MaskVariables;
using speclight::fuzz::require;
using speclight::fuzz::require_all_or_none;
using speclight::fuzz::same_bytes;

// The lazy preparation logs on every run; formatting stays exercised, output stays quiet.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    speclight::fuzz::discard_log();
    return 0;
}

namespace {

void read_text(ByteReader& in, char* field) {
    const uint8_t length = in.u8();
    if (length == 255) {
        std::memset(field, 'T', SPEC_MASK_TEXT_LEN);
        return;
    }
    in.bytes(field, length);
}

void read_masks(ByteReader& in, spec_light_source_mask_t* masks, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        spec_light_source_mask_t& mask = masks[i];
        if (in.exhausted() && i > 0) {
            mask = masks[i - 1];
            mask.cct += 1.0;
            continue;
        }
        mask.cct = in.f64();
        read_text(in, mask.type);
        read_text(in, mask.name);
        const int pool_size = 1 + in.u8();
        double pool[256];
        for (int j = 0; j < pool_size; ++j) pool[j] = in.f64();
        for (int j = 0; j < SPEC_VISIBLE_LEN; ++j) mask.spectrum[j] = pool[j % pool_size];
    }
}

bool is_result_code(int32_t r) {
    return r == SPEC_OK || r == SPEC_ERR_FAIL || r == SPEC_ERR_PARAM || r == SPEC_ERR_DATA ||
           r == SPEC_ERR_CONFIG;
}

bool terminated(const char* text) {
    return std::memchr(text, '\0', SPEC_MASK_TEXT_LEN) != nullptr;
}

// What the measurement entry point packs from the two pipelines' results.
spec_cct_and_lux_output_t packed(double lux, uint8_t valid, double cct, double weighted_cct) {
    spec_cct_and_lux_output_t out;
    std::memset(&out, 0, sizeof out);
    out.lux = static_cast<float>(lux);
    out.valid = valid;
    const float whole = static_cast<float>(std::floor(weighted_cct));
    const float fraction = static_cast<float>(cct / 100000.0);
    out.cct = whole + fraction;
    return out;
}

// The same bits, or both NaN: which NaN comes out depends only on the order of the two
// operands of an addition or multiplication, which does not change any number.
bool same_float(float a, float b) {
    return same_bytes(&a, &b, sizeof a) || (std::isnan(a) && std::isnan(b));
}

bool same_output(const spec_cct_and_lux_output_t& a, const spec_cct_and_lux_output_t& b) {
    return a.valid == b.valid && same_float(a.lux, b.lux) && same_float(a.cct, b.cct);
}

// Both pipelines and the stand-alone mask operations on prepared data; checks them
// against the entry point's result `entry` and output `out`.
void check_pipelines(const spec_cct_and_lux_input_t& input, const spec_param_from_xml_t& p,
                     const MaskVariables& vars, uint16_t start, uint16_t end, int32_t entry,
                     const spec_cct_and_lux_output_t& out) {
    const uint16_t count = static_cast<uint16_t>(p.mask_count);

    uint8_t lux_valid = 0x77;
    double lux_cct = -7.0, lux = -7.0;
    const int32_t cct_ev =
        spec_calculate_cct_ev(&input, &p, p.white_balance_data, p.lux_corr_coeff, input.gain,
                              p.a_gain, p.spec_value_scaling, p.x_talk_nir_clear_to_fx,
                              p.calibration_matrix, &lux_valid, &lux_cct, &lux);
    require(is_result_code(cct_ev), "spec_calculate_cct_ev result", cct_ev);
    if (cct_ev != SPEC_OK) {
        require(lux_valid == 0x77 && lux_cct == -7.0 && lux == -7.0,
                "spec_calculate_cct_ev wrote outputs on failure");
    }

    double x = -7.0, y = -7.0, duv = -7.0, cct = -7.0, weighted = -7.0, similarity = -7.0;
    uint8_t valid = 0x77;
    char type[SPEC_MASK_TEXT_LEN], name[SPEC_MASK_TEXT_LEN];
    std::memset(type, 'x', sizeof type);
    std::memset(name, 'x', sizeof name);
    const int32_t classified = spec_find_mask_and_calc_cct(
        &input, &p, p.white_balance_data, p.lux_corr_coeff, input.gain, p.a_gain,
        p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.masks, count, p.calibration_matrix, &x,
        &y, &duv, &valid, &cct, &weighted, type, name, &similarity, vars.min, vars.max, vars.data);
    require(is_result_code(classified), "spec_find_mask_and_calc_cct result", classified);
    if (classified == SPEC_OK) {
        require(terminated(type) && terminated(name), "type or name not terminated");
        require(valid == 0 || valid == 1, "validity flag", valid);
        require(valid == 1 || cct == 0.0, "invalid CCT not reported as 0");
    } else {
        require(x == -7.0 && y == -7.0 && duv == -7.0 && cct == -7.0 && weighted == -7.0 &&
                    similarity == -7.0 && valid == 0x77 && type[0] == 'x' && name[0] == 'x',
                "spec_find_mask_and_calc_cct wrote outputs on failure");
    }

    // The entry point is exactly the two pipelines and the packing.
    require((entry == SPEC_OK) == (cct_ev == SPEC_OK && classified == SPEC_OK),
            "entry point result disagrees with the pipelines", entry);
    if (entry == SPEC_OK) {
        const spec_cct_and_lux_output_t expected = packed(lux, valid, cct, weighted);
        if (!same_output(out, expected)) {
            std::fprintf(stderr,
                         "entry point: lux %.9g cct %.9g valid %d; pipelines: lux %.9g cct %.9g "
                         "valid %d (weighted %.17g, cct %.17g)\n",
                         out.lux, out.cct, out.valid, expected.lux, expected.cct, expected.valid,
                         weighted, cct);
            speclight::fuzz::fail("entry point output is not the packed pipeline results", 0);
        }
    }

    // The same spectrum through the stand-alone operations.
    double channels[SPEC_CHANNEL_COUNT];
    std::vector<double> spectrum(SPEC_SPECTRUM_LEN, 0.0);
    if (spec_calculate_basic_values(&input, input.gain, p.a_gain, channels) != SPEC_OK) return;
    require(spec_scale_basic_values(&p, p.spec_value_scaling, p.x_talk_nir_clear_to_fx, channels) ==
                SPEC_OK,
            "spec_scale_basic_values failed");
    require(spec_calculate_spectrum(p.calibration_matrix, p.white_balance_data, channels,
                                    spectrum.data()) == SPEC_OK,
            "spec_calculate_spectrum failed");

    std::vector<double> distances(count > 0 ? count : 1, 0.0);
    uint16_t best = 0xFFFF;
    double found_similarity = -7.0;
    const int32_t found = SpecFindMask(spectrum.data(), count, &best, &found_similarity,
                                       distances.data(), vars.min, vars.max, vars.data);
    require(is_result_code(found), "SpecFindMask result", found);
    if (found == SPEC_OK) {
        require(best < count, "best mask index out of range", best);
        if (classified == SPEC_OK) {
            require(same_bytes(&found_similarity, &similarity, sizeof similarity) ||
                        (std::isnan(found_similarity) && std::isnan(similarity)),
                    "SpecFindMask similarity differs from the pipeline's");
            require(std::strncmp(type, p.masks[best].type, SPEC_MASK_TEXT_LEN - 1) == 0,
                    "pipeline names another mask than SpecFindMask");
        }
    }

    // Arbitrary ranges: the operations must refuse what their arrays cannot hold.
    double mean = -7.0;
    const int32_t mean_result = spec_calc_spectrum_mean(spectrum.data(), start, end, &mean);
    require(is_result_code(mean_result), "spec_calc_spectrum_mean result", mean_result);
    if (mean_result == SPEC_ERR_PARAM) require(mean == -7.0, "mean written on a bad range");
    double best_distance = -7.0;
    const int32_t compared =
        SpecCompMasksWithSpectrum(spectrum.data(), count, start, end, &best, &best_distance,
                                  distances.data(), vars.data, mean);
    require(is_result_code(compared), "SpecCompMasksWithSpectrum result", compared);
    double outside = -7.0;
    const int32_t integral =
        SpecCalcOutsideIntegral(spectrum.data(), start, end, &outside, vars.min, vars.max, mean);
    require(is_result_code(integral), "SpecCalcOutsideIntegral result", integral);
    if (end <= SPEC_SPECTRUM_LEN) {
        double delta = -7.0;
        const int32_t r =
            SpecCalcSpectrumDelta(start, end, &delta, spectrum.data(), spectrum.data());
        require(r == SPEC_OK || r == SPEC_ERR_PARAM, "SpecCalcSpectrumDelta result", r);
        // NaN where the spectrum holds a NaN or an infinity, else exactly 0.
        if (r == SPEC_OK) {
            require(delta == 0.0 || std::isnan(delta), "distance of a spectrum from itself");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    auto record = std::make_unique<spec_param_from_xml_t>();
    std::memset(record.get(), 0, sizeof *record);
    spec_param_from_xml_t& p = *record;

    p.a_gain = in.u8();
    const uint8_t mask_selector = in.u8();
    p.mask_count = mask_selector == 255 ? 505u + (p.a_gain & 0x0Fu) : mask_selector % 9u;
    for (int32_t& id : p.channel_config) id = static_cast<int8_t>(in.u8());
    spec_cct_and_lux_input_t input;
    for (uint32_t& c : input.counts) c = in.u32();
    input.gain = in.u32();
    for (double& v : p.white_balance_data) v = in.f64();
    for (double& v : p.spec_value_scaling) v = in.f64();
    for (double& v : p.x_talk_nir_clear_to_fx) v = in.f64();
    for (double& v : p.lux_corr_coeff) v = in.f64();
    const int pool_size = 1 + in.u16() % (SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT);
    std::vector<double> pool(static_cast<std::size_t>(pool_size));
    for (double& v : pool) v = in.f64();
    for (int k = 0; k < SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT; ++k) {
        p.calibration_matrix[k] = pool[static_cast<std::size_t>(k % pool_size)];
    }
    const uint16_t start = in.u16();
    const uint16_t end = in.u16();
    if (p.mask_count > 0) {
        p.masks = static_cast<spec_light_source_mask_t*>(
            std::calloc(p.mask_count, sizeof(spec_light_source_mask_t)));
        read_masks(in, p.masks, p.mask_count);
    }
    const uint16_t count = static_cast<uint16_t>(p.mask_count);

    // The measurement reads the record and its masks and must change neither.
    const auto record_before = std::make_unique<spec_param_from_xml_t>(p);
    std::vector<spec_light_source_mask_t> masks_before(p.masks, p.masks + p.mask_count);

    // The service's first measurement: no prepared data yet.
    MaskVariables vars;
    spec_cct_and_lux_output_t out;
    std::memset(&out, 0xA5, sizeof out);
    const spec_cct_and_lux_output_t untouched = out;
    const int32_t entry = CalcAS7341CCTAndLux(&input, &out, &p, &vars.data, &vars.min, &vars.max);
    require(entry == SPEC_OK || entry == SPEC_ERR_FAIL, "entry point result", entry);
    if (entry != SPEC_OK) require(same_bytes(&out, &untouched, sizeof out), "output written");
    require_all_or_none(vars, "prepared data half set by the entry point");

    if (vars.all_null()) {
        // The lazy preparation failed; so must a preparation of its own.
        MaskVariables again;
        const int32_t r = InitData(p.masks, &again.min, &again.max, count, &again.data);
        require(r == SPEC_ERR_FAIL || r == SPEC_ERR_DATA, "InitData result", r);
        require(again.all_null(), "InitData failed but handed over data");
        require(entry == SPEC_ERR_FAIL, "measured without prepared data");
    } else {
        check_pipelines(input, p, vars, start, end, entry, out);
        // A second measurement finds the data prepared and gives the same result.
        spec_cct_and_lux_output_t second = untouched;
        const int32_t again =
            CalcAS7341CCTAndLux(&input, &second, &p, &vars.data, &vars.min, &vars.max);
        require(again == entry, "second measurement differs", again);
        require(same_bytes(&second, entry == SPEC_OK ? &out : &untouched, sizeof second),
                "second measurement output differs");
    }

    uint8_t atime = 0;
    uint16_t astep = 0;
    spec_calc_atime_astep_from_intTimeMs(input.counts[0], &atime, &astep);
    (void)spec_calculate_integration_time_ms(p.a_gain, static_cast<uint16_t>(input.gain));

    require(same_bytes(record_before.get(), &p, sizeof p), "parameter record changed");
    require(p.mask_count == 0 || same_bytes(masks_before.data(), p.masks,
                                            sizeof(spec_light_source_mask_t) * p.mask_count),
            "masks changed");

    vars.release(count);
    std::free(p.masks);
    return 0;
}
