/* One call into the library made from C, for c_header_test.cpp. */
#ifndef SPECLIGHT_TESTS_C_HEADER_CHECK_H
#define SPECLIGHT_TESTS_C_HEADER_CHECK_H

#include "speclight.h"

#ifdef __cplusplus
extern "C" {
#endif

/* spec_get_library_version(), called from a C translation unit. */
int32_t speclight_c_read_version(spec_library_version_t* version);

#ifdef __cplusplus
}
#endif

#endif
