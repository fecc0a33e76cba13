#include "calibration/calibration_writer.h"

#include <tinyxml2.h>

#include <cfloat>
#include <cmath>
#include <sstream>

#include "common/escape.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/exposure.h"

namespace speclight::host {
namespace {

// XML comments may not hold "--".
std::string comment_safe(const std::string& text) {
    std::string safe = text;
    for (std::size_t at = safe.find("--"); at != std::string::npos; at = safe.find("--", at)) {
        safe[at + 1] = ' ';
    }
    return safe;
}

// The sentence of the header comment that states the integration time, up to the number.
const std::string kTimingSentence = "The counts were taken with ATIME ";

template <std::size_t N>
std::string number_list(const std::array<float, N>& values) {
    return number_list_text(values.data(), static_cast<int>(N));
}

// Lists too long for one line: `per_line` numbers a line, each line indented.
template <typename Values>
std::string long_number_list(const Values& values, std::size_t per_line, const char* indent) {
    std::string text = "\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % per_line == 0) text += indent;
        text += format_float9(values[i]);
        if (i + 1 < values.size()) text += (i % per_line == per_line - 1) ? ",\n" : ",";
    }
    return text + "\n";
}

}  // namespace

float to_stored_float(double value) {
    const float narrowed = static_cast<float>(value);
    return std::fabs(narrowed) < FLT_MIN ? 0.0f : narrowed;
}

std::string render_calibration_xml(const Calibration& c, const std::string& comment) {
    TextStream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<!--\n";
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
    out << "  <calibration_matrix>"
        << long_number_list(c.calibration_matrix, SPEC_CHANNEL_COUNT, "    ")
        << "  </calibration_matrix>\n";
    out << "  <spec_value_scaling>" << number_list(c.spec_value_scaling)
        << "</spec_value_scaling>\n";
    out << "  <x_talk_nir_clear_to_fx>" << number_list(c.x_talk_nir_clear_to_fx)
        << "</x_talk_nir_clear_to_fx>\n";
    out << "  <lux_corr_coeff>" << number_list(c.lux_corr_coeff) << "</lux_corr_coeff>\n";
    out << "  <light_sources>\n";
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

std::string number_list_text(const float* values, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i > 0 ? "," : "") + format_float9(values[i]);
    return text;
}

std::string replace_element_text(const std::string& document, const std::string& name,
                                 const std::string& text, const std::string& path) {
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(document.c_str(), document.size()) != tinyxml2::XML_SUCCESS) {
        throw ToolError("'" + path + "' is not an XML document: " + doc.ErrorStr());
    }
    const tinyxml2::XMLElement* root = doc.FirstChildElement("calibration_data");
    const tinyxml2::XMLElement* element =
        root != nullptr ? root->FirstChildElement(name.c_str()) : nullptr;
    if (element == nullptr) {
        throw ToolError("'" + path + "' has no element \"" + name + "\" under its root");
    }
    // The element's start tag begins on its line; find it in the text from there, so that
    // the rest of the document stays byte for byte as it was.
    std::size_t offset = 0;
    for (int line = 1; line < element->GetLineNum(); ++line) {
        offset = document.find('\n', offset);
        if (offset == std::string::npos) break;
        ++offset;
    }
    const std::string open = "<" + name;
    std::size_t start = offset;
    while ((start = document.find(open, start)) != std::string::npos) {
        const char next = start + open.size() < document.size() ? document[start + open.size()] : 0;
        if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n') break;
        start += open.size();
    }
    const std::size_t tag_end =
        start == std::string::npos ? std::string::npos : document.find('>', start);
    const std::size_t close =
        tag_end == std::string::npos ? std::string::npos : document.find("</" + name, tag_end);
    if (close == std::string::npos || document[tag_end - 1] == '/' ||
        document.substr(tag_end + 1, close - tag_end - 1).find('<') != std::string::npos) {
        throw ToolError("'" + path + "': the element \"" + name + "\" (line " +
                        std::to_string(element->GetLineNum()) +
                        ") is not a plain list of numbers, so it cannot be trimmed");
    }
    return document.substr(0, tag_end + 1) + text + document.substr(close);
}

std::string timing_sentence(int atime, int astep) {
    return kTimingSentence + std::to_string(atime) + ", ASTEP " + std::to_string(astep) +
           ": the library does not scale counts by integration time, so measure with the same.";
}

std::optional<RecordedTiming> recorded_timing(const std::string& document) {
    const std::size_t at = document.find(kTimingSentence);
    if (at == std::string::npos) return std::nullopt;
    // Read whole, as the comment writes it: "ATIME a, ASTEP s:". A sentence that is there
    // but does not read so (edited by hand) is a fault, not a reason to guess.
    std::size_t pos = at + kTimingSentence.size();
    const auto number = [&](long limit) -> long {
        long value = 0;
        const std::size_t start = pos;
        while (pos < document.size() && document[pos] >= '0' && document[pos] <= '9' &&
               pos - start < 6) {
            value = value * 10 + (document[pos] - '0');
            ++pos;
        }
        return pos == start || value > limit ? -1 : value;
    };
    const auto expect = [&](const std::string& text) {
        if (document.compare(pos, text.size(), text) != 0) return false;
        pos += text.size();
        return true;
    };
    const long atime = number(kMaxAtime);
    const bool separated = atime >= 0 && expect(", ASTEP ");
    const long astep = separated ? number(kMaxAstep) : -1;
    if (astep < 0 || !expect(":")) {
        const std::size_t end = document.find('\n', at);
        throw ToolError("the header comment's \"" +
                        document.substr(at, end == std::string::npos ? 80 : end - at) +
                        "\" does not read as ATIME 0.." + std::to_string(kMaxAtime) +
                        " and ASTEP 0.." + std::to_string(kMaxAstep));
    }
    return RecordedTiming{static_cast<int>(atime), static_cast<int>(astep)};
}

}  // namespace speclight::host
