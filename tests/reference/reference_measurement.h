// The straightforward measurement, for comparison with the library's own.
#ifndef SPECLIGHT_TOOLS_REFERENCE_MEASUREMENT_H
#define SPECLIGHT_TOOLS_REFERENCE_MEASUREMENT_H

#include <cstdint>

#include "speclight.h"

namespace speclight::reference {

// What CalcAS7341CCTAndLux computes for prepared mask data, transcribed loop by loop with
// no work shared between the two pipelines: writes the output record and returns 0, or
// returns the underlying result code of the first failing step (where the entry point
// logs it and returns -1).
int32_t measure(const spec_cct_and_lux_input_t* input, spec_cct_and_lux_output_t* output,
                const spec_param_from_xml_t* param, double* const* normalizedMaskData,
                const double* normalizedMaskMin, const double* normalizedMaskMax);

}  // namespace speclight::reference

#endif  // SPECLIGHT_TOOLS_REFERENCE_MEASUREMENT_H
