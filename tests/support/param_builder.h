// Calibration records built in memory, for tests that need a device calibration without a
// calibration file.
#ifndef SPECLIGHT_TESTS_SUPPORT_PARAM_BUILDER_H
#define SPECLIGHT_TESTS_SUPPORT_PARAM_BUILDER_H

#include <memory>
#include <vector>

#include "speclight.h"

namespace speclight::test {

// A neutral calibration: channel map F1..F8, NIR, Clear in positions 0..9; white balance
// and scaling divisors 1; no crosstalk (coefficients 0); lux coefficients (0, 1, 0, 0), so
// lux = 683 * Y; gain code 1 (factor 1); an all-zero matrix; no masks. The record is large
// (about 50 KB), hence the heap.
std::unique_ptr<spec_param_from_xml_t> make_param();

// Sets matrix column `position` (one entry per wavelength 380..1000 nm) to `column`, which
// must hold SPEC_SPECTRUM_LEN values.
void set_matrix_column(spec_param_from_xml_t& param, int position,
                       const std::vector<double>& column);

// A sample with the given counts by position and gain word 0.
spec_cct_and_lux_input_t make_input(const std::vector<uint32_t>& counts);

}  // namespace speclight::test

#endif  // SPECLIGHT_TESTS_SUPPORT_PARAM_BUILDER_H
