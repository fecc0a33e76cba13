// The library called as the colour-sensor service calls it, with nothing of the host
// library in between: set-up by spec_param_load_from_xml and InitData, then per sample the
// measurement entry point CalcAS7341CCTAndLux and the classification pipeline. The
// benchmark's baseline for measure(), and the tests' second opinion on the packed record.
#ifndef SPECLIGHT_PYTHON_LIBRARY_DIRECT_H
#define SPECLIGHT_PYTHON_LIBRARY_DIRECT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "speclight.h"

namespace speclight::python {

struct DirectColumns {
    float* output_lux;
    float* output_cct;
    uint8_t* output_valid;
    int32_t* entry_code;  // what CalcAS7341CCTAndLux returned
    double* weighted_cct;
    double* similarity;
    int32_t* classification_code;  // what spec_find_mask_and_calc_cct returned
};

class DirectLibrary {
  public:
    // Throws std::runtime_error when the loader or InitData refuses the file.
    explicit DirectLibrary(const std::string& path);
    ~DirectLibrary();
    DirectLibrary(const DirectLibrary&) = delete;
    DirectLibrary& operator=(const DirectLibrary&) = delete;

    // n samples (10 counts each, by channel position) with their gain codes, on the
    // caller's thread. A refused sample leaves its outputs as they were.
    void run(const uint32_t* counts, const uint8_t* gains, std::size_t n, const DirectColumns& out);

  private:
    spec_param_from_xml_t param_{};
    double** mask_data_ = nullptr;
    double* mask_min_ = nullptr;
    double* mask_max_ = nullptr;
};

}  // namespace speclight::python

#endif  // SPECLIGHT_PYTHON_LIBRARY_DIRECT_H
