/*
 * Holds one loaded calibration and runs samples through the library with it. The constructor loads
 * the record, checks its mask count and prepares the masks; after that, measure gives the full
 * result of a sample and view gives its spectrum, best mask and colour values. Both report a
 * refusal by returning false with a text, while a calibration that cannot be used throws. measure
 * writes the gain code into the shared record, so calls on one session must not overlap.
 */
#include "calibration/measurement_session.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "calibration/check.h"
#include "common/tool_error.h"
#include "interface/result_codes.h"

namespace speclight::host {
namespace {

// The faults listed in an error message; `speclight check` lists them all.
constexpr std::size_t kFaultsShown = 5;

std::string code_text(int32_t code) {
    return std::to_string(code) + " (" + speclight::result_code_name(code) + ")";
}

// Why the library refused a sample, in the words of the step that refused it.
std::string failure_text(const char* function, int32_t code) {
    std::string text = std::string(function) + " returned " + code_text(code);
    // Out of memory and a non-positive mean are explained whichever function returned them. A
    // parameter error is explained only for spec_calculate_cct_ev, where one cause is left; from
    // another function it keeps just its code and name.
    if (code == SPEC_ERR_FAIL) {
        text += ": out of memory";
    } else if (code == SPEC_ERR_PARAM && std::strcmp(function, "spec_calculate_cct_ev") == 0) {
        // The pointers are all valid here: only a tristimulus sum of 0 is left.
        text += ": the counts give no light (X + Y + Z is 0; are all counts 0?)";
    } else if (code == SPEC_ERR_DATA) {
        text +=
            ": the reconstructed spectrum's mean over 380..750 nm is not positive (too "
            "little light to classify)";
    }
    return text;
}

// The loader answers with a code alone, so the checker reads the file again to find out what is
// wrong with it. When it finds no fault to name, the message ends with the loader's answer.
std::string refusal_text(const std::string& path) {
    const CheckReport report = check_calibration_file(path);
    if (report.verdict == CheckVerdict::kUnreadable) {
        return "cannot read the calibration file '" + path + "': " + report.unreadable_reason;
    }
    std::string text = "'" + path +
                       "' is not a usable calibration file: the loader returns -4 "
                       "(SPEC_ERR_CONFIG)";
    if (report.faults.empty()) return text;
    text += ":";
    // With 8 faults the first 5 are written out and the closing line says "... and 3 more faults".
    // A fault whose line is 0 or less is shown without a line number.
    for (std::size_t i = 0; i < report.faults.size() && i < kFaultsShown; ++i) {
        const CheckFinding& fault = report.faults[i];
        text += "\n  ";
        if (fault.line > 0) text += "line " + std::to_string(fault.line) + ": ";
        text += describe(fault);
    }
    if (report.faults.size() > kFaultsShown) {
        text +=
            "\n  ... and " + std::to_string(report.faults.size() - kFaultsShown) + " more faults";
    }
    return text + "\n('speclight check " + path + "' tells more)";
}

// The counts are copied position by position without reordering, so the caller must already have
// them in the calibration's channel order.
spec_cct_and_lux_input_t input_of(const PositionCounts& counts, uint8_t gain_code) {
    spec_cct_and_lux_input_t input{};
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) input.counts[i] = counts[i];
    input.gain = gain_code;  // travels with the sample; the library reads the record's a_gain
    return input;
}

}  // namespace

// make_unique value-initialises the record, and the mask pointers start as null. release() can
// therefore run after a failure at any step of the set-up, whether or not anything was allocated.
MeasurementSession::MeasurementSession(const std::string& calibration_path)
    : param_(std::make_unique<spec_param_from_xml_t>()) {
    // A refused file may still leave a mask block in the record, and the destructor does
    // not run after a throw from here.
    try {
        set_up(calibration_path);
    } catch (...) {
        release();
        throw;
    }
}

// The order matters: the record must be loaded before its masks can be counted, and the count must
// be checked before InitData gets it. Each failure throws and leaves the freeing to the
// constructor.
void MeasurementSession::set_up(const std::string& calibration_path) {
    spec_param_from_xml_t& p = *param_;
    const int32_t loaded = spec_param_load_from_xml(
        calibration_path.c_str(), p.channel_config, p.white_balance_data, p.calibration_matrix,
        p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.lux_corr_coeff, &p.a_gain,
        &p.flicker_sample_rate, &p.masks, &p.mask_count);
    if (loaded != SPEC_OK) throw ToolError(refusal_text(calibration_path));
    // Kept apart because measure overwrites the record's a_gain with the gain code of each sample.
    calibration_gain_code_ = p.a_gain;
    if (p.mask_count == 0) {
        throw ToolError("'" + calibration_path +
                        "' has no masks: the classification needs at least one");
    }
    // Checked before the count is narrowed to 16 bits for InitData, where 65537 masks would turn
    // into 1.
    if (p.mask_count > SPEC_MAX_MASKS) {
        throw ToolError("'" + calibration_path + "' has " + std::to_string(p.mask_count) +
                        " masks: the classification scores at most " +
                        std::to_string(SPEC_MAX_MASKS));
    }
    // The arrays go straight into the members, where release() finds them.
    const int32_t prepared =
        InitData(p.masks, &mask_min_, &mask_max_, static_cast<uint16_t>(p.mask_count), &mask_data_);
    if (prepared != SPEC_OK) {
        throw ToolError("the masks of '" + calibration_path +
                        "' cannot be prepared: InitData returned " + code_text(prepared) +
                        (prepared == SPEC_ERR_DATA
                             ? " (a mask's spectrum has no positive mean over 380..750 nm)"
                             : ""));
    }
}

MeasurementSession::~MeasurementSession() {
    release();
}

// The rows go before the array that holds their pointers, and mask_count is reset only at the end
// because the loop needs it. Freeing null does nothing and the pointers are cleared afterwards, so
// a second call has no effect.
void MeasurementSession::release() {
    // The prepared arrays and the mask block belong to the caller of the library, as
    // they belong to the service: each is a separate malloc block.
    if (mask_data_ != nullptr) {
        for (uint32_t m = 0; m < param_->mask_count; ++m) std::free(mask_data_[m]);
    }
    std::free(mask_data_);
    std::free(mask_min_);
    std::free(mask_max_);
    std::free(param_->masks);
    mask_data_ = nullptr;
    mask_min_ = nullptr;
    mask_max_ = nullptr;
    param_->masks = nullptr;
    param_->mask_count = 0;
}

bool MeasurementSession::measure(const PositionCounts& counts, uint8_t gain_code,
                                 SampleMeasurement& result, std::string& failure) {
    spec_param_from_xml_t& p = *param_;
    // The code stays in the record after the call. Each measurement sets it anew, so none depends
    // on the gain of the one before.
    p.a_gain = gain_code;
    const spec_cct_and_lux_input_t input = input_of(counts, gain_code);

    // The two pipelines first, so that a sample the library refuses is told by its own
    // code (the entry point only logs it and answers -1).
    uint8_t valid = 0;
    // Receives the first pipeline's CCT, which is not reported: only the lux is kept from that
    // call. The CCT and the valid flag in the result come from the classification, which
    // overwrites `valid`.
    double cct = 0.0;
    SampleMeasurement m;
    int32_t code = spec_calculate_cct_ev(
        &input, &p, p.white_balance_data, p.lux_corr_coeff, input.gain, p.a_gain,
        p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.calibration_matrix, &valid, &cct, &m.lux);
    if (code != SPEC_OK) {
        failure = failure_text("spec_calculate_cct_ev", code);
        return false;
    }
    // Room for the texts that the classification writes; they become strings once it has
    // succeeded.
    char type[SPEC_MASK_TEXT_LEN] = {};
    char name[SPEC_MASK_TEXT_LEN] = {};
    code = spec_find_mask_and_calc_cct(
        &input, &p, p.white_balance_data, p.lux_corr_coeff, input.gain, p.a_gain,
        p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.masks,
        static_cast<uint16_t>(p.mask_count), p.calibration_matrix, &m.x, &m.y, &m.duv, &valid,
        &m.cct_k, &m.weighted_cct_k, type, name, &m.similarity, mask_min_, mask_max_, mask_data_);
    if (code != SPEC_OK) {
        failure = failure_text("spec_find_mask_and_calc_cct", code);
        return false;
    }
    m.valid = valid != 0;
    m.mask_type = type;
    m.mask_name = name;
    // Runs on the same input, record and masks as the two calls above, so the packed output
    // belongs to the same sample and gain.
    code = CalcAS7341CCTAndLux(&input, &m.output, &p, &mask_data_, &mask_min_, &mask_max_);
    if (code != SPEC_OK) {
        failure = failure_text("CalcAS7341CCTAndLux", code);
        return false;
    }
    // Reached only when all three calls succeeded; after a refusal the caller's `result` is as it
    // was.
    result = std::move(m);
    return true;
}

// Goes through the library's steps one at a time to get at the spectrum, which measure does not
// return. The caller's view is filled as the steps go, so after a false return it may hold part of
// a result and must not be used.
bool MeasurementSession::view(const PositionCounts& counts, uint8_t gain_code, SpectrumView& view,
                              std::string& failure) const {
    const spec_param_from_xml_t& p = *param_;
    const spec_cct_and_lux_input_t input = input_of(counts, gain_code);
    double values[SPEC_CHANNEL_COUNT] = {};
    spec_calculate_basic_values(&input, input.gain, gain_code, values);
    // Scales the values in place: they must hold the normalised counts on entry, and the
    // reconstruction below needs them scaled.
    spec_scale_basic_values(&p, p.spec_value_scaling, p.x_talk_nir_clear_to_fx, values);
    spec_calculate_spectrum(p.calibration_matrix, p.white_balance_data, values,
                            view.spectrum.data());
    // The mean comes before the mask comparison, which takes it as an argument to normalise the
    // spectrum.
    int32_t code =
        spec_calc_spectrum_mean(view.spectrum.data(), 0, SPEC_MASK_RANGE_END, &view.mean);
    if (code != SPEC_OK) {
        failure = failure_text("spec_calc_spectrum_mean", code);
        return false;
    }
    // One slot per mask, and set_up has made sure there is at least one. The distances serve only
    // this call; the view keeps the index of the best mask.
    std::vector<double> distances(p.mask_count);
    double best_distance = 0.0;
    code = SpecCompMasksWithSpectrum(view.spectrum.data(), static_cast<uint16_t>(p.mask_count), 0,
                                     SPEC_MASK_RANGE_END, &view.best_mask, &best_distance,
                                     distances.data(), mask_data_, view.mean);
    if (code != SPEC_OK) {
        failure = failure_text("SpecCompMasksWithSpectrum", code);
        return false;
    }
    // Works on the spectrum itself, so the colour values do not depend on which mask was best.
    code = spec_calculate_color_space_values(view.spectrum.data(), p.lux_corr_coeff, &view.colour);
    if (code != SPEC_OK) {
        failure = failure_text("spec_calculate_color_space_values", code);
        return false;
    }
    return true;
}

}  // namespace speclight::host
