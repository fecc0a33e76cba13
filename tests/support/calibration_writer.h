// Calibration files for tests: a calibration described in memory, written out as the XML
// text that the loader reads, and the record that a correct load of it gives.
//
// Numbers are written through single precision (the shortest text of the float), as the
// loader reads them, so a loaded record holds exactly static_cast<double>(static_cast<float>(v)).
#ifndef SPECLIGHT_TESTS_SUPPORT_CALIBRATION_WRITER_H
#define SPECLIGHT_TESTS_SUPPORT_CALIBRATION_WRITER_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "speclight.h"

namespace speclight::test {

// Raw element texts by element name, written verbatim in place of the generated ones;
// std::nullopt leaves the element out, a name that is not generated is added at the end.
// This is how a test writes a file with a defect.
using RawElements = std::map<std::string, std::optional<std::string>>;

struct MaskDescription {
    std::string type;  // XML-escaped when written
    std::string name;
    double cct = 0.0;
    std::vector<double> spectrum;  // SPEC_VISIBLE_LEN values in a valid file
    RawElements raw;               // children of this "mask"
};

struct CalibrationDescription {
    std::string root_name = "calibration_data";
    std::string version = "0.1";
    std::string configuration_name = "speclight test calibration";
    int64_t a_gain = 0;
    int64_t flicker_sample_rate = 0;
    std::vector<std::string> channel_config;  // channel names by position, e.g. "F1", "NIR"
    std::vector<double> white_balance_data;   // SPEC_CHANNEL_COUNT values
    std::vector<double> calibration_matrix;   // SPEC_SPECTRUM_LEN rows of SPEC_CHANNEL_COUNT
    std::vector<double> spec_value_scaling;
    std::vector<double> x_talk_nir_clear_to_fx;
    std::vector<double> lux_corr_coeff;  // 4 values
    std::vector<MaskDescription> masks;
    RawElements raw;  // children of the root
};

// A complete, valid calibration of a plausible sensor: channels F1..F8, NIR, Clear in
// positions 0..9; Gaussian matrix columns centred on the visible channels' wavelengths
// (415..680 nm) and the NIR channel's (910 nm), none for Clear; white balance and scaling
// 1; crosstalk coefficients 0.01; lux coefficients (0, 0.01, 0, 0); gain code 9; flicker
// rate 1000; three masks shaped like black bodies of 2856 K, 4000 K and 6504 K.
CalibrationDescription typical_calibration();

// The wavelength in nm at which matrix column `position` (0..8) of typical_calibration()
// peaks: the channel's centre.
double typical_channel_centre_nm(int position);

// The calibration file's text.
std::string calibration_xml(const CalibrationDescription& calibration);
// Writes calibration_xml() to `path`.
void write_calibration_file(const std::string& path, const CalibrationDescription& calibration);

// Releases a record and the mask block it holds (both as a load leaves them).
struct RecordDeleter {
    void operator()(spec_param_from_xml_t* record) const;
};
using RecordPtr = std::unique_ptr<spec_param_from_xml_t, RecordDeleter>;

// A record with every byte `fill`, then masks null and mask_count 0 (as the service must
// hand it to set-up).
RecordPtr new_record(uint8_t fill = 0);

// The record that a correct load of the valid calibration gives (raw elements are not
// looked at), its masks in a block from malloc.
RecordPtr record_as_loaded(const CalibrationDescription& calibration);

// The value a number of the file has once loaded.
inline double through_float(double value) {
    return static_cast<double>(static_cast<float>(value));
}

}  // namespace speclight::test

#endif  // SPECLIGHT_TESTS_SUPPORT_CALIBRATION_WRITER_H
