// A calibration file's content as the tool writes it, and the XML text of it. Every real
// value is held as the single-precision number that the library's loader will store, so
// that what the tool computes with is exactly what a device computes with.
#ifndef SPECLIGHT_HOST_CALIBRATION_XML_H
#define SPECLIGHT_HOST_CALIBRATION_XML_H

#include <array>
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

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_CALIBRATION_XML_H
