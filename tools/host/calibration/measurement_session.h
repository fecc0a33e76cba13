// The library set up from one calibration file as the colour-sensor service's set-up does
// it (the loader, then the mask preparation), and single samples measured through the
// library's exported functions.
//
// Counts go in by channel position, as the service hands them to the library. A sample
// that the library cannot measure is an outcome, not an exception: a samples file goes on
// with its next sample.
#ifndef SPECLIGHT_HOST_MEASUREMENT_SESSION_H
#define SPECLIGHT_HOST_MEASUREMENT_SESSION_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "io/count_list.h"
#include "speclight.h"

namespace speclight::host {

struct SampleMeasurement {
    double lux = 0.0;  // the CCT and lux pipeline's illuminance, before its narrowing to float
    // From the classification pipeline.
    double cct_k = 0.0;  // 0 when not valid
    bool valid = false;
    double duv = 0.0;
    double x = 0.0;
    double y = 0.0;
    std::string mask_type;
    std::string mask_name;
    double weighted_cct_k = 0.0;
    double similarity = 0.0;
    // The packed record of the measurement entry point CalcAS7341CCTAndLux.
    spec_cct_and_lux_output_t output{};
};

// What the plots draw: the reconstructed spectrum and how the classification sees it.
struct SpectrumView {
    std::array<double, SPEC_SPECTRUM_LEN> spectrum{};
    double mean = 0.0;  // over 380..750 nm, as the mask comparison normalises it
    uint16_t best_mask = 0;
    spec_color_space_values_t colour{};
};

class MeasurementSession {
  public:
    // Loads the file with spec_param_load_from_xml and prepares the masks with InitData.
    // Throws ToolError when the loader refuses the file (naming the faults that
    // `speclight check` finds), when the masks cannot be prepared, or when there are more
    // masks than the classification scores.
    explicit MeasurementSession(const std::string& calibration_path);
    ~MeasurementSession();
    MeasurementSession(const MeasurementSession&) = delete;
    MeasurementSession& operator=(const MeasurementSession&) = delete;

    const spec_param_from_xml_t& param() const { return *param_; }
    const double* mask_min() const { return mask_min_; }
    const double* mask_max() const { return mask_max_; }
    // The gain code of the calibration file (the record's a_gain as loaded).
    uint8_t calibration_gain_code() const { return calibration_gain_code_; }

    // One sample: the CCT and lux pipeline, the classification pipeline and the
    // measurement entry point, with `gain_code` as the record's a_gain (as a service sets
    // it when it reprograms the sensor's gain). False, with `failure` saying which
    // function refused the sample and why, when the library cannot measure it.
    bool measure(const PositionCounts& counts, uint8_t gain_code, SampleMeasurement& result,
                 std::string& failure);

    // The spectrum the library reconstructs for a sample and its best mask. False, with
    // `failure`, when the library cannot classify it.
    bool view(const PositionCounts& counts, uint8_t gain_code, SpectrumView& view,
              std::string& failure) const;

  private:
    void set_up(const std::string& calibration_path);
    void release();

    std::unique_ptr<spec_param_from_xml_t> param_;
    uint8_t calibration_gain_code_ = 0;
    double** mask_data_ = nullptr;
    double* mask_min_ = nullptr;
    double* mask_max_ = nullptr;
};

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_MEASUREMENT_SESSION_H
