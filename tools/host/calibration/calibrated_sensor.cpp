/*
 * Wraps the library's C record and prepared mask tables in one owning object and runs count
 * readings through the library. The record is filled either from an XML file or from a Calibration
 * in memory, after which prepare_masks derives the tables that classification needs. Readings are
 * first reordered into the record's channel positions, then go either to the measurement calls or
 * through channel values to a spectrum. Measuring needs prepared masks and changes the record's
 * gain; the other two paths leave the object unchanged. Library result codes other than SPEC_OK
 * become ToolErrors.
 */
#include "calibration/calibrated_sensor.h"

#include <cstdlib>
#include <cstring>

#include "common/tool_error.h"
#include "interface/result_codes.h"

namespace speclight::host {
namespace {

std::string code_text(int32_t code) {
    return std::to_string(code) + " (" + speclight::result_code_name(code) + ")";
}

}  // namespace

// Leaves masks and mask_count alone, since they involve ownership of a heap block that the
// constructor deals with.
void fill_param_values(const Calibration& calibration, spec_param_from_xml_t& param) {
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        param.channel_config[i] = calibration.channel_config[i];
        param.white_balance_data[i] = calibration.white_balance_data[i];
        param.spec_value_scaling[i] = calibration.spec_value_scaling[i];
        param.x_talk_nir_clear_to_fx[i] = calibration.x_talk_nir_clear_to_fx[i];
    }
    // Bounded by the source, so the calibration's matrix must not hold more values than the
    // record's array.
    for (std::size_t i = 0; i < calibration.calibration_matrix.size(); ++i) {
        param.calibration_matrix[i] = calibration.calibration_matrix[i];
    }
    for (int i = 0; i < 4; ++i) param.lux_corr_coeff[i] = calibration.lux_corr_coeff[i];
    // The record's fields are narrower than the calibration's handling of them here: a gain code
    // has to fit 8 bits and the flicker rate 16 signed bits to survive the casts.
    param.a_gain = static_cast<uint8_t>(calibration.a_gain);
    param.flicker_sample_rate = static_cast<int16_t>(calibration.flicker_sample_rate);
}

// make_unique value-initialises the record, so a plain record starts with a null mask pointer and
// a count of 0, which the destructor can handle if set-up stops early.
CalibratedSensor::CalibratedSensor() : param_(std::make_unique<spec_param_from_xml_t>()) {}

// Delegates to the default constructor first. Once that has finished the object counts as
// constructed, so the destructor runs and frees the mask block even if a later step here throws.
CalibratedSensor::CalibratedSensor(const Calibration& calibration) : CalibratedSensor() {
    fill_param_values(calibration, *param_);
    if (!calibration.masks.empty()) {
        // malloc, as the loader does: the destructor releases the block the same way.
        param_->masks = static_cast<spec_light_source_mask_t*>(
            std::calloc(calibration.masks.size(), sizeof(spec_light_source_mask_t)));
        if (param_->masks == nullptr) throw std::bad_alloc();
        // Set only once the block exists, so that the count does not promise masks that were not
        // allocated.
        param_->mask_count = static_cast<uint32_t>(calibration.masks.size());
        for (std::size_t m = 0; m < calibration.masks.size(); ++m) {
            const CalibrationMask& from = calibration.masks[m];
            spec_light_source_mask_t& to = param_->masks[m];
            // Copies at most one character less than the field holds. The last byte stays 0 from
            // calloc, so a longer text is cut but still terminated.
            std::strncpy(to.type, from.type.c_str(), SPEC_MASK_TEXT_LEN - 1);
            std::strncpy(to.name, from.name.c_str(), SPEC_MASK_TEXT_LEN - 1);
            to.cct = from.cct_k;
            for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) to.spectrum[k] = from.spectrum[k];
        }
        // Must come after the masks are filled in, because InitData works from their contents. A
        // calibration without masks skips this, and measure then refuses to run while reconstruct
        // still works.
        prepare_masks();
    }
}

CalibratedSensor CalibratedSensor::load(const std::string& path) {
    CalibratedSensor sensor;
    // The loader writes straight into the record, including the mask pointer and count. The sensor
    // therefore owns the block from the start, and a throw below releases it through the
    // destructor.
    spec_param_from_xml_t& p = *sensor.param_;
    const int32_t loaded = spec_param_load_from_xml(
        path.c_str(), p.channel_config, p.white_balance_data, p.calibration_matrix,
        p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.lux_corr_coeff, &p.a_gain,
        &p.flicker_sample_rate, &p.masks, &p.mask_count);
    if (loaded != SPEC_OK) {
        throw ToolError("'" + path + "' is not a usable calibration file: the loader returned " +
                        code_text(loaded));
    }
    // Checked before prepare_masks, which narrows the count to 16 bits and hands it to InitData.
    if (p.mask_count == 0 || p.mask_count > SPEC_MAX_MASKS) {
        throw ToolError("'" + path + "' has " + std::to_string(p.mask_count) +
                        " masks; the classification needs 1.." + std::to_string(SPEC_MAX_MASKS));
    }
    sensor.prepare_masks();
    return sensor;
}

void CalibratedSensor::prepare_masks() {
    const int32_t prepared = InitData(param_->masks, &mask_min_, &mask_max_,
                                      static_cast<uint16_t>(param_->mask_count), &mask_data_);
    if (prepared != SPEC_OK) {
        throw ToolError("the masks cannot be prepared: InitData returned " + code_text(prepared));
    }
}

// Takes over the record and the three tables. The source has to give up its raw pointers, since
// both destructors run and would otherwise free the same blocks twice.
CalibratedSensor::CalibratedSensor(CalibratedSensor&& other) noexcept
    : param_(std::move(other.param_)),
      mask_data_(other.mask_data_),
      mask_min_(other.mask_min_),
      mask_max_(other.mask_max_) {
    other.mask_data_ = nullptr;
    other.mask_min_ = nullptr;
    other.mask_max_ = nullptr;
}

// The tables are released in dependency order: the rows of mask_data_ before the array that holds
// them, and the rows need mask_count from the record. After a move param_ is null and the pointers
// are cleared, so nothing is freed; free itself accepts null.
CalibratedSensor::~CalibratedSensor() {
    if (mask_data_ != nullptr && param_ != nullptr) {
        for (uint32_t m = 0; m < param_->mask_count; ++m) std::free(mask_data_[m]);
    }
    std::free(mask_data_);
    std::free(mask_min_);
    std::free(mask_max_);
    if (param_ != nullptr) std::free(param_->masks);
}

// Reorders counts from the reading's order into the record's channel positions. If
// channel_config[0] is 3, position 0 receives reading.counts[3]. Each entry of channel_config must
// be a valid index into the reading's counts.
spec_cct_and_lux_input_t CalibratedSensor::input_of(const CountReading& reading) const {
    spec_cct_and_lux_input_t input{};
    for (int position = 0; position < SPEC_CHANNEL_COUNT; ++position) {
        input.counts[position] = reading.counts[param_->channel_config[position]];
    }
    input.gain = static_cast<uint32_t>(reading.exposure.gain_code);
    return input;
}

// Two steps on one array: the first call fills it with basic values, the second applies scaling
// and crosstalk in place, so their order matters. The gain comes from the reading and not from the
// record, which lets this stay const.
std::array<double, SPEC_CHANNEL_COUNT> CalibratedSensor::channel_values(
    const CountReading& reading) const {
    const spec_cct_and_lux_input_t input = input_of(reading);
    std::array<double, SPEC_CHANNEL_COUNT> values{};
    const int32_t result = spec_calculate_basic_values(
        &input, input.gain, static_cast<uint8_t>(reading.exposure.gain_code), values.data());
    if (result != SPEC_OK) {
        throw ToolError("spec_calculate_basic_values returned " + code_text(result));
    }
    spec_scale_basic_values(param_.get(), param_->spec_value_scaling,
                            param_->x_talk_nir_clear_to_fx, values.data());
    return values;
}

// Builds on channel_values, so the matrix and white balance are applied to values already scaled.
// No masks are needed for this.
Spectrum CalibratedSensor::reconstruct(const CountReading& reading) const {
    const auto values = channel_values(reading);
    Spectrum spectrum{};
    const int32_t result = spec_calculate_spectrum(
        param_->calibration_matrix, param_->white_balance_data, values.data(), spectrum.data());
    if (result != SPEC_OK) throw ToolError("spec_calculate_spectrum returned " + code_text(result));
    return spectrum;
}

Measurement CalibratedSensor::measure(const CountReading& reading) {
    // Tables exist only after prepare_masks, so this stops a sensor built from a calibration
    // without masks before the library is given null tables.
    if (mask_data_ == nullptr) throw ToolError("the calibration has no masks to classify with");
    // Stays in the record after the call, so param() shows the gain of the latest measurement. It
    // has to precede both library calls below, which read it from the record.
    param_->a_gain = static_cast<uint8_t>(reading.exposure.gain_code);
    const spec_cct_and_lux_input_t input = input_of(reading);

    spec_cct_and_lux_output_t output{};
    const int32_t measured =
        CalcAS7341CCTAndLux(&input, &output, param_.get(), &mask_data_, &mask_min_, &mask_max_);
    if (measured != SPEC_OK) {
        throw ToolError("CalcAS7341CCTAndLux returned " + code_text(measured) +
                        " (its log message above names the cause)");
    }
    Measurement m;
    m.lux = output.lux;
    m.packed_cct = output.cct;
    m.valid = output.valid != 0;

    const spec_param_from_xml_t& p = *param_;
    char type[SPEC_MASK_TEXT_LEN] = {};
    char name[SPEC_MASK_TEXT_LEN] = {};
    uint8_t valid = 0;
    // Second pass over the same input, because the packed float cannot carry both CCTs exactly.
    // Weighted 4012.7 K and plain 3987 K pack to 4012.03987; floats near 4012 are about 0.00024
    // apart, which is some 24 K in the plain CCT.
    const int32_t classified = spec_find_mask_and_calc_cct(
        &input, &p, p.white_balance_data, p.lux_corr_coeff, input.gain, p.a_gain,
        p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.masks,
        static_cast<uint16_t>(p.mask_count), p.calibration_matrix, &m.x, &m.y, &m.duv, &valid,
        &m.cct_k, &m.weighted_cct_k, type, name, &m.similarity, mask_min_, mask_max_, mask_data_);
    if (classified != SPEC_OK) {
        throw ToolError("spec_find_mask_and_calc_cct returned " + code_text(classified));
    }
    m.best_type = type;
    m.best_name = name;
    return m;
}

}  // namespace speclight::host
