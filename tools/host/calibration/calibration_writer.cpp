/*
 * Renders a Calibration as the XML text of a calibration file and returns it as a string, leaving
 * the writing to the caller. Scalars are written directly, short arrays on one line, and the
 * matrix and mask spectra over several indented lines. Free text is made harmless to the markup on
 * the way, by escaping in elements and by breaking up double hyphens in the leading comment.
 */
#include "calibration/calibration_writer.h"

#include <cfloat>
#include <cmath>
#include <sstream>

#include "common/escape.h"
#include "common/text_util.h"

namespace speclight::host {
namespace {

// XML comments may not hold "--".
std::string comment_safe(const std::string& text) {
    std::string safe = text;
    // Each search resumes at the hyphen just kept, so longer runs are broken up as well: "----"
    // becomes "- - ".
    for (std::size_t at = safe.find("--"); at != std::string::npos; at = safe.find("--", at)) {
        safe[at + 1] = ' ';
    }
    return safe;
}

template <typename Values>
std::string number_list(const Values& values) {
    // Commas go between values only, so an empty list gives an empty element.
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += format_float9(values[i]);
    }
    return text;
}

// Lists too long for one line: `per_line` numbers a line, each line indented.
template <typename Values>
std::string long_number_list(const Values& values, std::size_t per_line, const char* indent) {
    // Starts and ends with a line break so that the numbers stand apart from the tags. Twelve
    // values at 10 a line give a line of ten ending in a comma, then a line of two without one.
    std::string text = "\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % per_line == 0) text += indent;
        text += format_float9(values[i]);
        // The last value takes no comma, even when it ends a full line; the final line break is
        // added once, after the loop.
        if (i + 1 < values.size()) text += (i % per_line == per_line - 1) ? ",\n" : ",";
    }
    return text + "\n";
}

}  // namespace

// Narrows to float and flushes results below the smallest normal float to plain zero, the sign
// included: 1e-40 and -1e-40 both give 0. NaN fails the comparison and passes through.
float to_stored_float(double value) {
    const float narrowed = static_cast<float>(value);
    return std::fabs(narrowed) < FLT_MIN ? 0.0f : narrowed;
}

std::string render_calibration_xml(const Calibration& c, const std::string& comment) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<!--\n";
    // Handled line by line, with the closing mark on a line of its own, so a line ending in a
    // hyphen cannot join up with it.
    for (const std::string& line : split(comment, '\n')) out << "  " << comment_safe(line) << '\n';
    out << "-->\n";
    out << "<calibration_data>\n";
    out << "  <version>0.1</version>\n";
    out << "  <configuration_name>" << xml_escaped(c.configuration_name)
        << "</configuration_name>\n";
    out << "  <a_gain>" << c.a_gain << "</a_gain>\n";
    out << "  <flicker_sample_rate>" << c.flicker_sample_rate << "</flicker_sample_rate>\n";
    out << "  <channel_config>" << format_channel_order(c.channel_config) << "</channel_config>\n";
    out << "  <white_balance_data>" << number_list(c.white_balance_data)
        << "</white_balance_data>\n";
    // One matrix line holds SPEC_CHANNEL_COUNT values, so each row of text has one coefficient per
    // channel.
    out << "  <calibration_matrix>"
        << long_number_list(c.calibration_matrix, SPEC_CHANNEL_COUNT, "    ")
        << "  </calibration_matrix>\n";
    out << "  <spec_value_scaling>" << number_list(c.spec_value_scaling)
        << "</spec_value_scaling>\n";
    out << "  <x_talk_nir_clear_to_fx>" << number_list(c.x_talk_nir_clear_to_fx)
        << "</x_talk_nir_clear_to_fx>\n";
    out << "  <lux_corr_coeff>" << number_list(c.lux_corr_coeff) << "</lux_corr_coeff>\n";
    out << "  <light_sources>\n";
    // Masks keep the order of the calibration. With none the light_sources element is still
    // written, but empty, and CalibratedSensor::load refuses a record without masks.
    for (const CalibrationMask& mask : c.masks) {
        out << "    <mask>\n";
        out << "      <type>" << xml_escaped(mask.type) << "</type>\n";
        out << "      <name>" << xml_escaped(mask.name) << "</name>\n";
        out << "      <cct>" << format_float9(mask.cct_k) << "</cct>\n";
        out << "      <spectrum>" << long_number_list(mask.spectrum, 10, "        ")
            << "      </spectrum>\n";
        out << "    </mask>\n";
    }
    out << "  </light_sources>\n";
    out << "</calibration_data>\n";
    return out.str();
}

}  // namespace speclight::host
