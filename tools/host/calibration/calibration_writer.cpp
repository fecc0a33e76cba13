/*
 * Renders a Calibration as XML text, and works on such text afterwards: it replaces one element's
 * list in place and reads the integration time back from the header comment. Rendering streams the
 * elements by hand in a fixed layout. The in-place edit uses tinyxml2 only to identify the
 * element, then splices the original bytes, so nothing else is reformatted. timing_sentence and
 * recorded_timing share one constant, which makes the wording a format that both must keep.
 * Nothing here opens a file; a path serves only in messages.
 */
#include "calibration/calibration_writer.h"

#include <tinyxml2.h>

#include <cfloat>
#include <cmath>
#include <sstream>
#include <string_view>

#include "common/escape.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "common/xml_markup.h"
#include "io/exposure.h"

namespace speclight::host {
namespace {

// XML comments may not hold "--".
std::string comment_safe(const std::string& text) {
    std::string safe = text;
    // The length stays the same, since one hyphen of each pair becomes a space. "----" turns into
    // "- --" in the first round and into "- - " in the second.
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
        // Line breaks come right after a comma, so they lead the next number as white space, and
        // the last number gets no comma, which would read back as one more, empty item. Seven
        // values at three a line give lines of 3, 3 and 1.
        if (i % per_line == 0) text += indent;
        text += format_float9(values[i]);
        if (i + 1 < values.size()) text += (i % per_line == per_line - 1) ? ",\n" : ",";
    }
    return text + "\n";
}

}  // namespace

// The test is made on the narrowed value, so a double just below FLT_MIN that rounds up to it is
// kept. Both 1e-40 and -1e-40 become plain 0.
float to_stored_float(double value) {
    const float narrowed = static_cast<float>(value);
    return std::fabs(narrowed) < FLT_MIN ? 0.0f : narrowed;
}

std::string render_calibration_xml(const Calibration& c, const std::string& comment) {
    TextStream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<!--\n";
    // Each line is made comment-safe by itself. A line that ends in a hyphen cannot run into the
    // closing mark, because a line break always follows it.
    for (const std::string& line : split(comment, '\n')) out << "  " << comment_safe(line) << '\n';
    out << "-->\n";
    out << "<calibration_data>\n";
    // Kept on one line: the version is compared as exact text (see check_version), so a space or
    // line break inside the element would make the file unusable.
    out << "  <version>0.1</version>\n";
    // Free text, here and in the mask's type and name, is escaped. It also stays on one line,
    // because white space around it would become part of the value.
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
    // Nine significant digits are enough to restore any single-precision number exactly, so
    // reading the list back gives the same floats. A count of 0 gives an empty string.
    for (int i = 0; i < count; ++i) text += (i > 0 ? "," : "") + format_float9(values[i]);
    return text;
}

// Looks the element up twice: tinyxml2 tells which element is the root's first of that name, and
// find_child_element_text gives its byte offsets in the raw text, which the parsed tree does not
// offer.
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
    // The offsets of the very text node the parser reads: a comment, CDATA or attribute
    // value holding "<name" before it is skipped as the parser skips it. The line the two
    // agree on is a check that they do.
    const std::optional<ElementText> found =
        find_child_element_text(document, "calibration_data", name);
    const std::string where = "'" + path + "': the element \"" + name + "\" (line " +
                              std::to_string(element->GetLineNum()) + ")";
    if (!found || found->line != element->GetLineNum()) {
        throw ToolError(where +
                        " cannot be told apart in the file's text, so it cannot be "
                        "rewritten in place");
    }
    if (found->self_closed || !found->plain) {
        throw ToolError(where + " is not a plain list of numbers, so it cannot be trimmed");
    }
    // `text` goes in unescaped, which suits a list of numbers. Putting 20 bytes in place of 15
    // moves everything behind it by 5 and changes nothing else.
    return document.substr(0, found->begin) + text + document.substr(found->end);
}

std::string timing_sentence(int atime, int astep) {
    return kTimingSentence + std::to_string(atime) + ", ASTEP " + std::to_string(astep) +
           ": the library does not scale counts by integration time, so measure with the same.";
}

std::optional<RecordedTiming> recorded_timing(const std::string& document) {
    // Only the header comment before the root is the writer's: the sentence quoted in an
    // element's text or in a later comment (an old unit's note) says nothing of this file.
    std::vector<std::size_t> found;
    for (const TextRange& comment : header_comments(document)) {
        const std::string_view body(document.data() + comment.begin, comment.end - comment.begin);
        for (std::size_t at = body.find(kTimingSentence); at != std::string_view::npos;
             at = body.find(kTimingSentence, at + 1)) {
            // `at` counts from the start of the comment; the sum makes it an offset into the whole
            // document, which the parsing below works with.
            found.push_back(comment.begin + at);
        }
    }
    // No sentence means the time is unknown, which is not an error. Several are refused, as
    // choosing one of them would be a guess.
    if (found.empty()) return std::nullopt;
    if (found.size() > 1) {
        throw ToolError("the header comment states the integration time " +
                        std::to_string(found.size()) + " times (\"" + kTimingSentence +
                        "...\"); keep the one sentence that holds for the file");
    }
    const std::size_t at = found.front();
    // Read whole, as the comment writes it: "ATIME a, ASTEP s:". A sentence that is there
    // but does not read so (edited by hand) is a fault, not a reason to guess.
    std::size_t pos = at + kTimingSentence.size();
    // Reads digits at `pos` and moves past them; -1 stands for no digit at all or a value above
    // `limit`. At most six digits are taken, so the value cannot overflow, and a seventh stays
    // behind and makes the next expect() fail.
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
    // Moves `pos` only on a match, so a failed call leaves it where it was.
    const auto expect = [&](const std::string& text) {
        if (document.compare(pos, text.size(), text) != 0) return false;
        pos += text.size();
        return true;
    };
    // A failure is carried along as -1 and later steps are skipped, so the one test below covers
    // them all. The colon must follow too: it shows that the second number was read to its end.
    const long atime = number(kMaxAtime);
    const bool separated = atime >= 0 && expect(", ASTEP ");
    const long astep = separated ? number(kMaxAstep) : -1;
    if (astep < 0 || !expect(":")) {
        // The message quotes the sentence up to the end of its line, or its first 80 characters
        // when no line break follows.
        const std::size_t end = document.find('\n', at);
        throw ToolError("the header comment's \"" +
                        document.substr(at, end == std::string::npos ? 80 : end - at) +
                        "\" does not read as ATIME 0.." + std::to_string(kMaxAtime) +
                        " and ASTEP 0.." + std::to_string(kMaxAstep));
    }
    return RecordedTiming{static_cast<int>(atime), static_cast<int>(astep)};
}

}  // namespace speclight::host
