// The per-call scratch of the two pipelines: ten channel values and a 621-point spectrum,
// both from the heap and both released when the owner goes out of scope, on every path.
#ifndef SPECLIGHT_INTERFACE_SCRATCH_H
#define SPECLIGHT_INTERFACE_SCRATCH_H

#include <cstdlib>

#include "platform/platform.h"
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

}  // namespace speclight::interface

#endif  // SPECLIGHT_INTERFACE_SCRATCH_H
