// The per-call scratch of the two pipelines: ten channel values and a 621-point spectrum,
// both from the heap and both released when the owner goes out of scope, on every path.
#ifndef SPECLIGHT_INTERFACE_SCRATCH_H
#define SPECLIGHT_INTERFACE_SCRATCH_H

#include <cstdlib>

#include "interface/platform.h"
#include "speclight.h"

namespace speclight::interface {

class PipelineScratch {
  public:
    PipelineScratch() {
        channel_values_ =
            static_cast<double*>(platform::heap_malloc(sizeof(double) * SPEC_CHANNEL_COUNT));
        if (channel_values_ != nullptr) {
            spectrum_ =
                static_cast<double*>(platform::heap_malloc(sizeof(double) * SPEC_SPECTRUM_LEN));
        }
    }
    ~PipelineScratch() {
        std::free(spectrum_);
        std::free(channel_values_);
    }
    PipelineScratch(const PipelineScratch&) = delete;
    PipelineScratch& operator=(const PipelineScratch&) = delete;

    bool ok() const { return spectrum_ != nullptr; }
    double* channel_values() { return channel_values_; }
    double* spectrum() { return spectrum_; }

  private:
    double* channel_values_ = nullptr;
    double* spectrum_ = nullptr;
};

// Counts -> gain-normalised channel values -> crosstalk-corrected values -> spectrum, the
// first stages that both pipelines share. The crosstalk correction's result is not
// examined: it reports nothing that could stop a measurement.
inline int32_t reconstruct_spectrum(const spec_cct_and_lux_input_t* input,
                                    const spec_param_from_xml_t* param,
                                    const double* white_balance_data, uint32_t gain, uint8_t a_gain,
                                    const double* spec_value_scaling,
                                    const double* x_talk_nir_clear_to_fx,
                                    const double* calibration_matrix, double* channel_values,
                                    double* spectrum) {
    int32_t result = spec_calculate_basic_values(input, gain, a_gain, channel_values);
    if (result != SPEC_OK) return result;
    (void)spec_scale_basic_values(param, spec_value_scaling, x_talk_nir_clear_to_fx,
                                  channel_values);
    return spec_calculate_spectrum(calibration_matrix, white_balance_data, channel_values,
                                   spectrum);
}

}  // namespace speclight::interface

#endif  // SPECLIGHT_INTERFACE_SCRATCH_H
