// The one place that names result codes, for logs and tools.
//
// Meant for the host tools: the `speclight` commands that load a calibration or measure
// samples name the code of a failed load or a refused sample with it.
#ifndef SPECLIGHT_INTERFACE_RESULT_CODES_H
#define SPECLIGHT_INTERFACE_RESULT_CODES_H

#include <cstdint>

namespace speclight {

// "SPEC_OK", "SPEC_ERR_FAIL", … or "unknown result code" for anything else.
const char* result_code_name(int32_t code);

}  // namespace speclight

#endif  // SPECLIGHT_INTERFACE_RESULT_CODES_H
