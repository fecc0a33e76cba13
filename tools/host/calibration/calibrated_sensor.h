// A calibration in the library's own record, with its prepared masks, and measurements
// through the library's exported functions: what the colour-sensor service does, on the
// host.
#ifndef SPECLIGHT_HOST_CALIBRATED_SENSOR_H
#define SPECLIGHT_HOST_CALIBRATED_SENSOR_H

#include <memory>
#include <string>

#include "calibration/calibration_writer.h"
#include "io/count_files.h"
#include "speclight.h"

namespace speclight::host {

struct Measurement {
    // From the measurement entry point CalcAS7341CCTAndLux.
    float lux = 0.0f;
    float packed_cct = 0.0f;  // floor(mask-weighted CCT) + CCT / 100000
    bool valid = false;
    // From the classification pipeline, at full precision.
    double cct_k = 0.0;  // 0 when not valid
    double weighted_cct_k = 0.0;
    double x = 0.0, y = 0.0, duv = 0.0, similarity = 0.0;
    std::string best_type;
    std::string best_name;
};

class CalibratedSensor {
  public:
    // Set-up as the service's set-up call does it, for a file of the caller's choosing:
    // spec_param_load_from_xml, then InitData. Throws ToolError unless both return 0.
    static CalibratedSensor load(const std::string& path);
    // The record that loading a file of this content gives.
    explicit CalibratedSensor(const Calibration& calibration);

    CalibratedSensor(CalibratedSensor&& other) noexcept;
    CalibratedSensor& operator=(CalibratedSensor&&) = delete;
    CalibratedSensor(const CalibratedSensor&) = delete;
    CalibratedSensor& operator=(const CalibratedSensor&) = delete;
    ~CalibratedSensor();

    const spec_param_from_xml_t& param() const { return *param_; }

    // One sample through CalcAS7341CCTAndLux and spec_find_mask_and_calc_cct. The library
    // normalises counts with the record's gain code, so the record takes the sample's gain
    // code first, as a service does when it reprograms the gain. Throws ToolError when the
    // library reports a failure.
    Measurement measure(const CountReading& reading);

    // The library's channel values for a sample (spec_calculate_basic_values, then
    // spec_scale_basic_values), by channel position.
    std::array<double, SPEC_CHANNEL_COUNT> channel_values(const CountReading& reading) const;

    // The 621-point spectrum the library reconstructs from a sample (spec_calculate_spectrum).
    Spectrum reconstruct(const CountReading& reading) const;

  private:
    CalibratedSensor();
    void prepare_masks();
    spec_cct_and_lux_input_t input_of(const CountReading& reading) const;

    std::unique_ptr<spec_param_from_xml_t> param_;
    double** mask_data_ = nullptr;
    double* mask_min_ = nullptr;
    double* mask_max_ = nullptr;
};

// Fills a record's values from a calibration (masks excluded), widening every float.
void fill_param_values(const Calibration& calibration, spec_param_from_xml_t& param);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_CALIBRATED_SENSOR_H
