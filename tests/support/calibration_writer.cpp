/*
 * Builds a plausible calibration in memory, turns a description into XML text or a file, and
 * builds the record a load of that description should give. Text and record both start from the
 * same description and both pass numbers through single precision, which is what makes a loaded
 * record comparable bit for bit. Raw elements affect only the text: they replace, drop or add
 * elements there, and the expected record ignores them. Records own their mask block and release
 * it through RecordDeleter.
 */
#include "support/calibration_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace speclight::test {
namespace {

// Indexed by channel position: F1 to F8, then NIR. Clear, at position 9, has no entry and so no
// peak.
constexpr double kChannelCentresNm[] = {415, 445, 480, 515, 555, 590, 630, 680, 910};
// Standard deviations in nm of the Gaussian columns, in the same order as the centres.
constexpr double kChannelWidthNm[] = {18, 18, 20, 20, 22, 22, 24, 26, 45};

// The shortest text that reads back as the same float, whatever the process's locale.
std::string number_text(double value) {
    char buffer[32];
    // to_chars writes no terminating zero, so the string is built from the end pointer. The
    // longest float text is about 15 characters, well within the buffer.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
    return std::string(buffer, end.ptr);
}

// Works character by character, so the ampersand of an inserted entity is not escaped again.
// Quotes can stay as they are because the result is used only as element content, never in an
// attribute.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Items joined by commas; a line break after every `per_line` items keeps big lists
// readable (line breaks after commas are part of the next item and harmless to numbers).
std::string number_list(const std::vector<double>& values, std::size_t per_line = 0) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += (per_line != 0 && i % per_line == 0) ? ",\n" : ",";
        out += number_text(values[i]);
    }
    return out;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + items[i];
    return out;
}

// Writes the generated children, each replaced or dropped as `raw` says, then the raw
// children that were not generated.
class ElementWriter {
  public:
    // Keeps references only, so the stream and the raw map must outlive the writer. Elements
    // appear in the order of the calls.
    ElementWriter(std::ostringstream& out, const RawElements& raw, const char* indent)
        : out_(out), raw_(raw), indent_(indent) {}

    void element(const std::string& name, const std::string& text) {
        // Recorded even when the raw entry replaces the element; otherwise extras() would write
        // the replacement a second time.
        written_.insert(name);
        const auto found = raw_.find(name);
        if (found == raw_.end()) {
            emit(name, text);
        } else if (found->second.has_value()) {
            emit(name, *found->second);
        }
    }
    // An element whose content the caller writes between begin and end.
    bool begin(const std::string& name) {
        written_.insert(name);
        const auto found = raw_.find(name);
        if (found != raw_.end()) {
            if (found->second.has_value()) emit(name, *found->second);
            // False tells the caller to write neither the content nor the end tag, because the
            // element is already complete or left out.
            return false;
        }
        out_ << indent_ << "<" << name << ">\n";
        return true;
    }
    void end(const std::string& name) { out_ << indent_ << "</" << name << ">\n"; }
    // Must come after all generated elements, since it treats any name not yet written as an
    // addition. Additions follow the map's alphabetical order.
    void extras() {
        for (const auto& [name, text] : raw_) {
            if (written_.count(name) == 0 && text.has_value()) emit(name, *text);
        }
    }

  private:
    void emit(const std::string& name, const std::string& text) {
        out_ << indent_ << "<" << name << ">" << text << "</" << name << ">\n";
    }

    std::ostringstream& out_;
    const RawElements& raw_;
    const char* indent_;
    std::set<std::string> written_;
};

// Relative spectral power of a black body at `temp_k`, 1 at 560 nm.
double planck_relative(double wavelength_nm, double temp_k) {
    constexpr double c2 = 1.4387769e-2;  // second radiation constant, m K
    auto power = [&](double nm) {
        const double m = nm * 1e-9;
        // Planck's law without its constant factor, which cancels in the ratio to 560 nm. At 2856
        // K, 380 nm comes to about 0.098.
        return 1.0 / (std::pow(m, 5) * (std::exp(c2 / (m * temp_k)) - 1.0));
    };
    return power(wavelength_nm) / power(560.0);
}

MaskDescription black_body_mask(const char* type, const char* name, double temp_k) {
    MaskDescription mask;
    mask.type = type;
    mask.name = name;
    mask.cct = temp_k;
    // Entry k belongs to 380 + k nm, so entry 180 is the 560 nm reference and equals 1.
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) {
        mask.spectrum.push_back(planck_relative(380.0 + k, temp_k));
    }
    return mask;
}

// Refuses a list of the wrong length before copying, so a test cannot compare against a
// half-filled field. Values are rounded as the file's text is: 0.01 becomes about 0.0099999998.
void copy_list(const std::vector<double>& values, double* destination, std::size_t count) {
    if (values.size() != count) throw std::invalid_argument("record_as_loaded: list length");
    for (std::size_t i = 0; i < count; ++i) destination[i] = through_float(values[i]);
}

// The index in kNames is the channel number stored in the record. The match is exact, so a name
// with a leading space throws here although the defect table expects the loader to accept it.
int32_t channel_number(const std::string& name) {
    static const char* const kNames[] = {"F1", "F2", "F3", "F4",  "F5",
                                         "F6", "F7", "F8", "NIR", "Clear"};
    for (int32_t i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        if (name == kNames[i]) return i;
    }
    throw std::invalid_argument("record_as_loaded: channel name " + name);
}

}  // namespace

double typical_channel_centre_nm(int position) {
    return kChannelCentresNm[position];
}

CalibrationDescription typical_calibration() {
    CalibrationDescription c;
    c.configuration_name = "typical AS7341 behind camera glass";
    c.a_gain = 9;
    c.flicker_sample_rate = 1000;
    c.channel_config = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "NIR", "Clear"};
    c.white_balance_data.assign(SPEC_CHANNEL_COUNT, 1.0);
    c.spec_value_scaling.assign(SPEC_CHANNEL_COUNT, 1.0);
    c.x_talk_nir_clear_to_fx.assign(SPEC_CHANNEL_COUNT, 0.01);
    c.lux_corr_coeff = {0.0, 0.01, 0.0, 0.0};
    // Row by row, one row per nm from 380 and one column per channel. The F1 peak at 415 nm is row
    // 35, column 0, so element 350 holds 0.05. The loop below stops at column 8, which leaves the
    // Clear column at zero.
    c.calibration_matrix.assign(SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT, 0.0);
    for (int k = 0; k < SPEC_SPECTRUM_LEN; ++k) {
        const double nm = 380.0 + k;
        for (int j = 0; j < 9; ++j) {
            const double z = (nm - kChannelCentresNm[j]) / kChannelWidthNm[j];
            // Tails are cut at 1e-6: far smaller numbers would fall outside normal single
            // precision, which the loader refuses.
            const double weight = 0.05 * std::exp(-0.5 * z * z);
            // The cut falls about 4.65 widths from the centre; for F1, with width 18, the weights
            // are 0 from 499 nm upwards.
            c.calibration_matrix[k * SPEC_CHANNEL_COUNT + j] = weight < 1e-6 ? 0.0 : weight;
        }
    }
    c.masks = {black_body_mask("Incandescent", "A", 2856.0),
               black_body_mask("LED", "Neutral white LED", 4000.0),
               black_body_mask("Daylight", "D65", 6504.0)};
    return c;
}

std::string calibration_xml(const CalibrationDescription& c) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<" << c.root_name << ">\n";
    ElementWriter root(out, c.raw, "  ");
    root.element("version", c.version);
    root.element("configuration_name", escaped(c.configuration_name));
    root.element("a_gain", std::to_string(c.a_gain));
    root.element("flicker_sample_rate", std::to_string(c.flicker_sample_rate));
    root.element("channel_config", joined(c.channel_config));
    root.element("white_balance_data", number_list(c.white_balance_data));
    root.element("calibration_matrix",
                 "\n" + number_list(c.calibration_matrix, SPEC_CHANNEL_COUNT) + "\n");
    root.element("spec_value_scaling", number_list(c.spec_value_scaling));
    root.element("x_talk_nir_clear_to_fx", number_list(c.x_talk_nir_clear_to_fx));
    root.element("lux_corr_coeff", number_list(c.lux_corr_coeff));
    // When a raw text replaces or drops light_sources, the masks of the description are not
    // written at all.
    if (root.begin("light_sources")) {
        for (const MaskDescription& m : c.masks) {
            out << "    <mask>\n";
            // A new writer for each mask, because the set of written names must start empty and
            // each mask has its own raw elements.
            ElementWriter mask(out, m.raw, "      ");
            mask.element("type", escaped(m.type));
            mask.element("name", escaped(m.name));
            mask.element("cct", number_text(m.cct));
            mask.element("spectrum", number_list(m.spectrum, 10));
            mask.extras();
            out << "    </mask>\n";
        }
        root.end("light_sources");
    }
    root.extras();
    out << "</" << c.root_name << ">\n";
    return out.str();
}

void write_calibration_file(const std::string& path, const CalibrationDescription& c) {
    // Binary mode keeps line breaks exactly as generated on every platform.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << calibration_xml(c);
    file.close();
    // Checked after close(), so a failure while flushing the last buffered bytes is reported too.
    if (!file) throw std::runtime_error("cannot write " + path);
}

void RecordDeleter::operator()(spec_param_from_xml_t* record) const {
    if (record == nullptr) return;
    // The block comes from the malloc family and the record from new, so each needs its own
    // release. The masks go first, while the record that points to them still exists.
    std::free(record->masks);
    delete record;
}

RecordPtr new_record(uint8_t fill) {
    RecordPtr record(new spec_param_from_xml_t);
    std::memset(record.get(), fill, sizeof(spec_param_from_xml_t));
    // A fill other than 0 would leave a garbage pointer here, which RecordDeleter would pass to
    // free().
    record->masks = nullptr;
    record->mask_count = 0;
    return record;
}

RecordPtr record_as_loaded(const CalibrationDescription& c) {
    RecordPtr record = new_record(0);
    if (c.channel_config.size() != SPEC_CHANNEL_COUNT) {
        throw std::invalid_argument("record_as_loaded: channel_config length");
    }
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        record->channel_config[i] = channel_number(c.channel_config[i]);
    }
    copy_list(c.white_balance_data, record->white_balance_data, SPEC_CHANNEL_COUNT);
    copy_list(c.calibration_matrix, record->calibration_matrix,
              SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT);
    copy_list(c.spec_value_scaling, record->spec_value_scaling, SPEC_CHANNEL_COUNT);
    copy_list(c.x_talk_nir_clear_to_fx, record->x_talk_nir_clear_to_fx, SPEC_CHANNEL_COUNT);
    copy_list(c.lux_corr_coeff, record->lux_corr_coeff, 4);
    record->a_gain = static_cast<uint8_t>(c.a_gain);
    record->flicker_sample_rate = static_cast<int16_t>(c.flicker_sample_rate);

    const std::size_t count = c.masks.size();
    auto* masks = static_cast<spec_light_source_mask_t*>(
        std::calloc(count == 0 ? 1 : count, sizeof(spec_light_source_mask_t)));
    if (masks == nullptr) throw std::bad_alloc();
    // Handed over before the texts and spectra are copied: copy_list() may throw, and the record
    // then frees the block.
    record->masks = masks;
    record->mask_count = static_cast<uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        const MaskDescription& m = c.masks[i];
        // Copies at most SPEC_MASK_TEXT_LEN - 1 bytes into zeroed memory, so the last byte stays
        // zero and ends even a cut text.
        std::strncpy(masks[i].type, m.type.c_str(), SPEC_MASK_TEXT_LEN - 1);
        std::strncpy(masks[i].name, m.name.c_str(), SPEC_MASK_TEXT_LEN - 1);
        masks[i].cct = through_float(m.cct);
        copy_list(m.spectrum, masks[i].spectrum, SPEC_VISIBLE_LEN);
    }
    return record;
}

}  // namespace speclight::test
