/*
 * Keeps one calibration in the record the library works on, together with its prepared masks, and
 * runs sensor counts through the library with it. The record is filled either from a calibration
 * in memory or by the library's loader from a file, and a record with masks then goes through
 * prepare_masks, which measure and view depend on. Faults met while loading throw ToolError,
 * whereas a refusal during a calculation comes back as a LibraryOutcome and leaves the caller's
 * result untouched. The object owns the record and the C-allocated mask blocks beside it; moving
 * hands them over and release() frees them.
 */
#include "calibration/loaded_calibration.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "calibration/check.h"
#include "common/tool_error.h"
#include "interface/result_codes.h"
#include "interface/sample_measurement.h"

namespace speclight::host {
namespace {

// The faults listed in an error message; `speclight check` lists them all.
constexpr std::size_t kFaultsShown = 5;

std::string code_text(int32_t code) {
    return std::to_string(code) + " (" + speclight::result_code_name(code) + ")";
}

// Why the loader refused a file, in the checker's words.
std::string refusal_text(const std::string& path) {
    // The loader gives back just a code, so the file is read a second time by the checker to learn
    // what is wrong with it. A file the checker cannot read at all gets its own message, without a
    // fault list.
    const CheckReport report = check_calibration_file(path);
    if (report.verdict == CheckVerdict::kUnreadable) {
        return "cannot read the calibration file '" + path + "': " + report.unreadable_reason;
    }
    std::string text = "'" + path + "' is not a usable calibration file: the loader returns " +
                       code_text(SPEC_ERR_CONFIG);
    if (report.faults.empty()) return text;
    text += ":";
    // At most kFaultsShown faults are written out and the rest are counted: with 8 faults, five
    // are described and the text ends with "... and 3 more faults". A fault whose line is 0 or
    // less is shown without a line prefix.
    for (std::size_t i = 0; i < report.faults.size() && i < kFaultsShown; ++i) {
        const CheckFinding& fault = report.faults[i];
        text += "\n  ";
        if (fault.line > 0) text += "line " + std::to_string(fault.line) + ": ";
        text += describe(fault);
    }
    // The test also keeps the unsigned subtraction from wrapping when there are fewer faults than
    // the limit.
    if (report.faults.size() > kFaultsShown) {
        text +=
            "\n  ... and " + std::to_string(report.faults.size() - kFaultsShown) + " more faults";
    }
    return text + "\n('speclight check " + path + "' tells more)";
}

// The file must be a regular file of at most kMaxCalibrationFileBytes before the loader
// sees it.
void check_readable(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        throw ToolError("cannot read the calibration file '" + path + "': " + std::strerror(errno));
    }
    // A folder is not a regular file either, so it would be refused below in any case; testing it
    // first gives the clearer message.
    if (S_ISDIR(status.st_mode)) {
        throw ToolError("cannot read the calibration file '" + path + "': it is a folder");
    }
    // The loader reads regular files only; opening a pipe first would wait for a writer.
    if (!S_ISREG(status.st_mode)) {
        throw ToolError("cannot read the calibration file '" + path +
                        "': it is not a regular file (a pipe or a device)");
    }
    // A file of exactly the limit still passes. For the message the limit is turned from bytes
    // into MiB by the shift, 2^20 bytes being one MiB.
    if (static_cast<std::uint64_t>(status.st_size) > kMaxCalibrationFileBytes) {
        throw ToolError("cannot read the calibration file '" + path + "': it is larger than " +
                        std::to_string(kMaxCalibrationFileBytes >> 20) +
                        " MiB (a calibration is about 100 KB)");
    }
}

// The counts are taken by channel position, the order of the record's per-channel lists, not by
// channel id; positions_of() does that conversion. Fields not set here stay zero.
spec_cct_and_lux_input_t input_of(const PositionCounts& counts, uint8_t gain_code) {
    spec_cct_and_lux_input_t input{};
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) input.counts[i] = counts[i];
    input.gain = gain_code;  // travels with the sample; the pipelines take the code itself
    return input;
}

}  // namespace

// Gives an empty text on success. Otherwise it names the function and the code, and adds a cause
// where the code, or the code together with the function, points to one. A parameter error is
// explained for spec_calculate_cct_ev alone, because other functions return it for other causes,
// such as the missing masks that measure() and view() report under the name InitData.
std::string LibraryOutcome::reason() const {
    if (ok()) return "";
    // The function name is a plain C string that may be null, and building a std::string from null
    // is undefined.
    const std::string name = function != nullptr ? function : "the library";
    std::string text = name + " returned " + code_text(code);
    if (code == SPEC_ERR_FAIL) {
        text += ": out of memory";
    } else if (code == SPEC_ERR_PARAM && name == "spec_calculate_cct_ev") {
        // The pointers are all valid here: only a tristimulus sum of 0 is left.
        text += ": the counts give no light (X + Y + Z is 0; are all counts 0?)";
    } else if (code == SPEC_ERR_DATA) {
        text +=
            ": the reconstructed spectrum's mean over 380..750 nm is not positive (too "
            "little light to classify)";
    }
    return text;
}

// Returns the name of the first field, in the order listed, that is infinite or not a number, or
// null when all are finite. The packed values come last, so an infinity that arises in the
// narrowing to float is reported under the packed name, while one already present in the double is
// reported under its own.
const char* SampleMeasurement::non_finite_field() const {
    const struct {
        const char* name;
        double value;
    } fields[] = {{"lux", lux},
                  {"CCT", cct_k},
                  {"x", x},
                  {"y", y},
                  {"Duv", duv},
                  {"weighted CCT", weighted_cct_k},
                  {"similarity", similarity},
                  // What the service receives: a lux past a float's range packs as infinity.
                  {"packed lux", output.lux},
                  {"packed CCT", output.cct}};
    for (const auto& field : fields) {
        if (!std::isfinite(field.value)) return field.name;
    }
    return nullptr;
}

// Packs two colour temperatures into one float: the whole part is the weighted CCT rounded down,
// the fraction is the plain CCT divided by 100000. A weighted CCT of 4012.7 and a CCT of 3950 give
// 4012 + 0.0395 = 4012.0395. The plain CCT must stay below 100000, or it spills into the whole
// part.
spec_cct_and_lux_output_t pack_output(double lux, uint8_t valid, double cct_k,
                                      double weighted_cct_k) {
    spec_cct_and_lux_output_t output{};
    output.valid = valid;
    output.lux = static_cast<float>(lux);
    const float whole = static_cast<float>(std::floor(weighted_cct_k));
    const float fraction = static_cast<float>(cct_k / 100000.0);
    // The sum has a float's precision, so the fraction comes back coarsely: between 2048 and 4096
    // neighbouring floats lie 1/4096 apart, which is about 24 K of the plain CCT, and the step
    // doubles from 4096 on. The 3950 K of the example reads back as about 3955 K.
    output.cct = whole + fraction;
    return output;
}

// Copies the plain values and leaves the masks and their count alone, so the caller has to set
// those. The matrix may hold no more elements than the record's array, since its own size drives
// the copy. The gain and the sample rate are narrowed to 8 and 16 bits and have to fit.
void fill_param_values(const Calibration& calibration, spec_param_from_xml_t& param) {
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        param.channel_config[i] = calibration.channel_config[i];
        param.white_balance_data[i] = calibration.white_balance_data[i];
        param.spec_value_scaling[i] = calibration.spec_value_scaling[i];
        param.x_talk_nir_clear_to_fx[i] = calibration.x_talk_nir_clear_to_fx[i];
    }
    for (std::size_t i = 0; i < calibration.calibration_matrix.size(); ++i) {
        param.calibration_matrix[i] = calibration.calibration_matrix[i];
    }
    for (int i = 0; i < 4; ++i) param.lux_corr_coeff[i] = calibration.lux_corr_coeff[i];
    param.a_gain = static_cast<uint8_t>(calibration.a_gain);
    param.flicker_sample_rate = static_cast<int16_t>(calibration.flicker_sample_rate);
}

// Compares what was meant with what the loader read, and throws ToolError at the first difference.
// The meant values pass through fill_param_values first, so both sides have the record's types and
// the numbers can be compared exactly, without a tolerance.
void check_round_trip(const Calibration& meant, const spec_param_from_xml_t& loaded,
                      const std::string& path) {
    // This never returns, so the code after a failed comparison does not run.
    auto mismatch = [&](const std::string& what) {
        throw ToolError("'" + path + "' does not load back as written (" + what +
                        "); this is a fault of the tool");
    };
    const auto expected = std::make_unique<spec_param_from_xml_t>();
    fill_param_values(meant, *expected);
    if (std::memcmp(expected->channel_config, loaded.channel_config, sizeof loaded.channel_config))
        mismatch("channel_config");
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        if (expected->white_balance_data[i] != loaded.white_balance_data[i] ||
            expected->spec_value_scaling[i] != loaded.spec_value_scaling[i] ||
            expected->x_talk_nir_clear_to_fx[i] != loaded.x_talk_nir_clear_to_fx[i]) {
            mismatch("per-channel lists");
        }
    }
    for (int i = 0; i < SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT; ++i) {
        if (expected->calibration_matrix[i] != loaded.calibration_matrix[i]) mismatch("matrix");
    }
    for (int i = 0; i < 4; ++i) {
        if (expected->lux_corr_coeff[i] != loaded.lux_corr_coeff[i]) mismatch("lux_corr_coeff");
    }
    if (expected->a_gain != loaded.a_gain) mismatch("a_gain");
    if (expected->flicker_sample_rate != loaded.flicker_sample_rate)
        mismatch("flicker_sample_rate");
    // The counts must agree before the loop below, which indexes the loaded masks by the number of
    // meant ones.
    if (loaded.mask_count != meant.masks.size()) mismatch("mask count");
    for (std::size_t m = 0; m < meant.masks.size(); ++m) {
        const spec_light_source_mask_t& mask = loaded.masks[m];
        if (meant.masks[m].type != mask.type || meant.masks[m].name != mask.name ||
            static_cast<double>(meant.masks[m].cct_k) != mask.cct) {
            mismatch("mask " + meant.masks[m].name);
        }
        for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
            if (static_cast<double>(meant.masks[m].spectrum[k]) != mask.spectrum[k]) {
                mismatch("mask spectrum " + meant.masks[m].name);
            }
        }
    }
}

// make_unique value-initialises the record, so a fresh object starts with no mask block and a mask
// count of 0, a state release() can handle.
LoadedCalibration::LoadedCalibration() : param_(std::make_unique<spec_param_from_xml_t>()) {}

// The delegated constructor completes the object, so a throw from the body runs the
// destructor, which releases what was allocated so far.
LoadedCalibration::LoadedCalibration(const Calibration& calibration) : LoadedCalibration() {
    fill_param_values(calibration, *param_);
    // A calibration without masks is accepted here, unlike in load(). channel_values() and
    // reconstruct() work with it, while measure() and view() refuse because nothing was prepared.
    if (calibration.masks.empty()) return;
    // malloc, as the loader does: release() frees the block the same way.
    param_->masks = static_cast<spec_light_source_mask_t*>(
        std::calloc(calibration.masks.size(), sizeof(spec_light_source_mask_t)));
    if (param_->masks == nullptr) throw std::bad_alloc();
    param_->mask_count = static_cast<uint32_t>(calibration.masks.size());
    for (std::size_t m = 0; m < calibration.masks.size(); ++m) {
        const CalibrationMask& from = calibration.masks[m];
        spec_light_source_mask_t& to = param_->masks[m];
        // The block comes zeroed from calloc and at most SPEC_MASK_TEXT_LEN - 1 bytes are copied,
        // so the last byte stays 0 and the text is terminated even when it had to be cut.
        std::strncpy(to.type, from.type.c_str(), SPEC_MASK_TEXT_LEN - 1);
        std::strncpy(to.name, from.name.c_str(), SPEC_MASK_TEXT_LEN - 1);
        to.cct = from.cct_k;
        for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) to.spectrum[k] = from.spectrum[k];
    }
    prepare_masks("the calibration");
}

LoadedCalibration LoadedCalibration::load(const std::string& path) {
    check_readable(path);
    // A complete object from here on: its destructor releases whatever the loader left
    // in the record, also the mask block of a file it refused.
    LoadedCalibration owner;
    spec_param_from_xml_t& p = *owner.param_;
    // The loader writes straight into the owner's record, including the pointer to the mask block
    // it allocates. That is why the owner has to exist before the call.
    const int32_t loaded = spec_param_load_from_xml(
        path.c_str(), p.channel_config, p.white_balance_data, p.calibration_matrix,
        p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.lux_corr_coeff, &p.a_gain,
        &p.flicker_sample_rate, &p.masks, &p.mask_count);
    if (loaded != SPEC_OK) throw ToolError(refusal_text(path));
    if (p.mask_count == 0) {
        throw ToolError("'" + path + "' has no masks: the classification needs at least one");
    }
    // This has to come before prepare_masks, which narrows the count to 16 bits for InitData: a
    // count of 65537 would arrive there as 1.
    if (p.mask_count > SPEC_MAX_MASKS) {
        throw ToolError("'" + path + "' has " + std::to_string(p.mask_count) +
                        " masks: the classification scores at most " +
                        std::to_string(SPEC_MAX_MASKS));
    }
    owner.prepare_masks("the masks of '" + path + "'");
    return owner;
}

// Lets the library allocate the prepared arrays and the two per-mask bound arrays into the
// members. The mask block and its count must be set beforehand, and the count must not change
// afterwards, because release() uses it to free the prepared rows. The text passed in starts the
// error message.
void LoadedCalibration::prepare_masks(const std::string& what) {
    const int32_t prepared = InitData(param_->masks, &mask_min_, &mask_max_,
                                      static_cast<uint16_t>(param_->mask_count), &mask_data_);
    if (prepared != SPEC_OK) {
        throw ToolError(what + " cannot be prepared: InitData returned " + code_text(prepared) +
                        (prepared == SPEC_ERR_DATA
                             ? " (a mask's spectrum has no positive mean over 380..750 nm)"
                             : ""));
    }
}

LoadedCalibration::LoadedCalibration(LoadedCalibration&& other) noexcept
    : param_(std::move(other.param_)),
      mask_data_(other.mask_data_),
      mask_min_(other.mask_min_),
      mask_max_(other.mask_max_) {
    // The raw pointers are cleared so that one object alone refers to the blocks. It also makes
    // measure() and view() on the moved-from object return an outcome before they reach its empty
    // param_; the other accessors dereference param_ and must not be called on it.
    other.mask_data_ = nullptr;
    other.mask_min_ = nullptr;
    other.mask_max_ = nullptr;
}

LoadedCalibration& LoadedCalibration::operator=(LoadedCalibration&& other) noexcept {
    if (this != &other) {
        // The old blocks go first, while param_ still holds the mask count that belongs to them.
        // On a moved-from target this does nothing, so such an object can be assigned to again.
        release();
        param_ = std::move(other.param_);
        mask_data_ = other.mask_data_;
        mask_min_ = other.mask_min_;
        mask_max_ = other.mask_max_;
        other.mask_data_ = nullptr;
        other.mask_min_ = nullptr;
        other.mask_max_ = nullptr;
    }
    return *this;
}

LoadedCalibration::~LoadedCalibration() {
    release();
}

void LoadedCalibration::release() noexcept {
    // The prepared arrays and the mask block belong to the caller of the library, as they
    // belong to the service: each is a separate malloc block.
    if (param_ == nullptr) return;  // moved from
    // The rows have to be freed before the array that points to them, and before the mask count is
    // reset below.
    if (mask_data_ != nullptr) {
        for (uint32_t m = 0; m < param_->mask_count; ++m) std::free(mask_data_[m]);
    }
    std::free(mask_data_);
    std::free(mask_min_);
    std::free(mask_max_);
    std::free(param_->masks);
    // With the pointers and the count cleared, a second call finds nothing left to free.
    mask_data_ = nullptr;
    mask_min_ = nullptr;
    mask_max_ = nullptr;
    param_->masks = nullptr;
    param_->mask_count = 0;
}

ChannelOrder LoadedCalibration::channel_order() const {
    ChannelOrder order{};
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) order[i] = param_->channel_config[i];
    return order;
}

// The reverse of filling the record: values are narrowed back to single precision. Those that
// began as floats return unchanged; a number read from a file with more digits is rounded to the
// nearest float.
Calibration LoadedCalibration::content() const {
    const spec_param_from_xml_t& p = *param_;
    Calibration c;
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        c.channel_config[i] = p.channel_config[i];
        c.white_balance_data[i] = static_cast<float>(p.white_balance_data[i]);
        c.spec_value_scaling[i] = static_cast<float>(p.spec_value_scaling[i]);
        c.x_talk_nir_clear_to_fx[i] = static_cast<float>(p.x_talk_nir_clear_to_fx[i]);
    }
    c.calibration_matrix.reserve(std::size(p.calibration_matrix));
    for (const double value : p.calibration_matrix) {
        c.calibration_matrix.push_back(static_cast<float>(value));
    }
    for (int i = 0; i < 4; ++i) c.lux_corr_coeff[i] = static_cast<float>(p.lux_corr_coeff[i]);
    c.a_gain = p.a_gain;
    c.flicker_sample_rate = p.flicker_sample_rate;
    for (uint32_t m = 0; m < p.mask_count; ++m) {
        const spec_light_source_mask_t& from = p.masks[m];
        CalibrationMask mask;
        mask.type = from.type;
        mask.name = from.name;
        mask.cct_k = static_cast<float>(from.cct);
        for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
            mask.spectrum[k] = static_cast<float>(from.spectrum[k]);
        }
        c.masks.push_back(std::move(mask));
    }
    return c;
}

PositionCounts LoadedCalibration::positions_of(
    const std::array<uint32_t, SPEC_CHANNEL_COUNT>& by_id) const {
    PositionCounts counts{};
    for (int position = 0; position < SPEC_CHANNEL_COUNT; ++position) {
        // The channel configuration holds the channel id at each position: if position 0 holds id
        // 3, counts[0] is by_id[3]. The ids index the array unchecked, so they must lie in 0 to
        // SPEC_CHANNEL_COUNT - 1.
        counts[position] = by_id[static_cast<std::size_t>(param_->channel_config[position])];
    }
    return counts;
}

LibraryOutcome LoadedCalibration::measure(const PositionCounts& counts, uint8_t gain_code,
                                          SampleMeasurement& result) const {
    // Without masks the entry point would prepare them again, and InitData refuses a
    // count of 0.
    if (mask_data_ == nullptr) return {"InitData", SPEC_ERR_PARAM};
    const spec_param_from_xml_t& p = *param_;
    const spec_cct_and_lux_input_t input = input_of(counts, gain_code);

    // Every field of both pipelines in one pass of the library's own measurement road: what
    // spec_calculate_cct_ev and then spec_find_mask_and_calc_cct give, to the bit, and the
    // code of the first of them that refuses (tests hold the two roads together).
    interface::SampleValues v;
    const interface::MeasurementFailure failure = interface::measure_sample_values(
        input, p, gain_code, mask_min_, mask_max_, mask_data_, true, v);
    // The stage says which pipeline refused, and the outcome carries the name of the matching
    // library function, which reason() uses to choose its explanation.
    switch (failure.stage) {
        case interface::MeasurementStage::kCctAndLux:
            return {"spec_calculate_cct_ev", failure.code};
        case interface::MeasurementStage::kClassification:
            return {"spec_find_mask_and_calc_cct", failure.code};
        case interface::MeasurementStage::kNone:
            break;
    }
    // The index of the best mask is used only after a failure has been ruled out. From here on
    // nothing returns early, so the caller's result is either filled completely or not touched.
    const spec_light_source_mask_t& best = p.masks[v.best_mask];
    result.lux = v.lux;
    result.cct_k = v.cct;
    result.valid = v.valid != 0;
    result.duv = v.duv;
    result.x = v.x;
    result.y = v.y;
    // The texts as the pipeline copies them: terminated within SPEC_MASK_TEXT_LEN bytes.
    result.mask_type.assign(best.type, strnlen(best.type, SPEC_MASK_TEXT_LEN - 1));
    result.mask_name.assign(best.name, strnlen(best.name, SPEC_MASK_TEXT_LEN - 1));
    result.weighted_cct_k = v.weighted_cct;
    result.similarity = v.similarity;
    result.output = pack_output(v.lux, v.valid, v.cct, v.weighted_cct);
    return {};
}

LibraryOutcome LoadedCalibration::channel_values(const PositionCounts& counts, uint8_t gain_code,
                                                 ChannelValues& values) const {
    const spec_param_from_xml_t& p = *param_;
    const spec_cct_and_lux_input_t input = input_of(counts, gain_code);
    // The work is done in a local array that is copied out at the end, so a refusal leaves the
    // caller's values as they were.
    ChannelValues computed{};
    const int32_t code =
        spec_calculate_basic_values(&input, input.gain, gain_code, computed.data());
    if (code != SPEC_OK) return {"spec_calculate_basic_values", code};
    // Works in place on the normalised values, so it has to follow the gain normalisation above.
    // The crosstalk coefficients apply to normalised values, the same ones the fit uses.
    spec_scale_basic_values(&p, p.spec_value_scaling, p.x_talk_nir_clear_to_fx, computed.data());
    values = computed;
    return {};
}

// Builds on channel_values() and passes its refusal on unchanged, so the outcome names the step
// that failed. The white-balance factors enter here, with the matrix, and not in the channel
// values.
LibraryOutcome LoadedCalibration::reconstruct(const PositionCounts& counts, uint8_t gain_code,
                                              Spectrum& spectrum) const {
    ChannelValues values{};
    const LibraryOutcome outcome = channel_values(counts, gain_code, values);
    if (!outcome.ok()) return outcome;
    Spectrum computed{};
    const int32_t code = spec_calculate_spectrum(
        param_->calibration_matrix, param_->white_balance_data, values.data(), computed.data());
    if (code != SPEC_OK) return {"spec_calculate_spectrum", code};
    spectrum = computed;
    return {};
}

// Runs the library's steps one by one to expose what measure() keeps to itself: the spectrum, its
// mean, the best mask and the colour values. As there, missing prepared masks are reported before
// any calculation.
LibraryOutcome LoadedCalibration::view(const PositionCounts& counts, uint8_t gain_code,
                                       SpectrumView& view) const {
    if (mask_data_ == nullptr) return {"InitData", SPEC_ERR_PARAM};
    const spec_param_from_xml_t& p = *param_;
    SpectrumView computed;
    LibraryOutcome outcome = reconstruct(counts, gain_code, computed.spectrum);
    if (!outcome.ok()) return outcome;
    // The mean is taken over the same index range as the mask comparison, which receives it as an
    // argument and so has to come second.
    int32_t code =
        spec_calc_spectrum_mean(computed.spectrum.data(), 0, SPEC_MASK_RANGE_END, &computed.mean);
    if (code != SPEC_OK) return {"spec_calc_spectrum_mean", code};
    // One distance per mask. The comparison needs this array and best_distance as places to write
    // to, but the view keeps just the index of the best mask.
    std::vector<double> distances(p.mask_count);
    double best_distance = 0.0;
    code = SpecCompMasksWithSpectrum(computed.spectrum.data(), static_cast<uint16_t>(p.mask_count),
                                     0, SPEC_MASK_RANGE_END, &computed.best_mask, &best_distance,
                                     distances.data(), mask_data_, computed.mean);
    if (code != SPEC_OK) return {"SpecCompMasksWithSpectrum", code};
    code = spec_calculate_color_space_values(computed.spectrum.data(), p.lux_corr_coeff,
                                             &computed.colour);
    if (code != SPEC_OK) return {"spec_calculate_color_space_values", code};
    view = computed;
    return {};
}

}  // namespace speclight::host
