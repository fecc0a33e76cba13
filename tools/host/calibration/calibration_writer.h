// A calibration file's content as the tool writes it, and the XML text of it. Every real
// value is held as the single-precision number that the library's loader will store, so
// that what the tool computes with is exactly what a device computes with.
//
// Beside it, what the tools read back of their own text: an element's list rewritten in
// place (a trim), and the header's sentence of the integration time, written and read here
// together so that the two cannot drift apart.
#ifndef SPECLIGHT_HOST_CALIBRATION_XML_H
#define SPECLIGHT_HOST_CALIBRATION_XML_H

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/channel_order.h"

namespace speclight::host {

struct CalibrationMask {
    std::string type;
    std::string name;
    float cct_k = 0.0f;
    std::array<float, SPEC_VISIBLE_LEN> spectrum{};
};

struct Calibration {
    std::string configuration_name;
    ChannelOrder channel_config{};
    std::array<float, SPEC_CHANNEL_COUNT> white_balance_data{};
    std::vector<float> calibration_matrix;  // SPEC_SPECTRUM_LEN rows of SPEC_CHANNEL_COUNT
    std::array<float, SPEC_CHANNEL_COUNT> spec_value_scaling{};
    std::array<float, SPEC_CHANNEL_COUNT> x_talk_nir_clear_to_fx{};
    std::array<float, 4> lux_corr_coeff{};
    int a_gain = 0;
    int flicker_sample_rate = 0;
    std::vector<CalibrationMask> masks;
};

// The value as the loader stores it: narrowed to float; magnitudes below the smallest
// normal float become 0, since the loader rejects numbers that underflow.
float to_stored_float(double value);

// The calibration file: version 0.1, every element, real numbers with 9 significant
// digits, one matrix row (one wavelength) per line. `comment` goes into an XML comment
// before the root element.
std::string render_calibration_xml(const Calibration& calibration, const std::string& comment);

// The text of a per-channel list as the writer puts it in an element: 9 significant
// digits, comma-separated.
std::string number_list_text(const float* values, int count);

// `document` with the text of the root's first element `name` replaced by `text`, every
// other byte kept (how a trim rewrites a golden file). Throws ToolError (naming `path`)
// when there is no such element with plain text content.
std::string replace_element_text(const std::string& document, const std::string& name,
                                 const std::string& text, const std::string& path);

// The header comment's sentence that states the integration time a calibration's counts
// need ("The counts were taken with ATIME a, ASTEP s: ..."), and its reader. A trim keeps it
// with every other byte, so an evaluation can find it in a trimmed file too.
std::string timing_sentence(int atime, int astep);

// The integration time that a calibration file's text says its counts were taken with:
// timing_sentence, read back. Nothing for a file without it (written by hand, or by another
// tool). Throws ToolError when the sentence is there but does not read whole (edited by
// hand: a number out of range).
struct RecordedTiming {
    int atime = 0;
    int astep = 0;
};
std::optional<RecordedTiming> recorded_timing(const std::string& document);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_CALIBRATION_XML_H
