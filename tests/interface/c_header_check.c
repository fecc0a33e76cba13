/* The public header as a C11 consumer compiles it: this file is built with -std=c11
 * -pedantic -Wall -Wextra -Wstrict-prototypes -Werror, and without the library's own
 * definitions, so any C++-ism or sloppy declaration in speclight.h breaks the build. */
#include "speclight.h"

#include "c_header_check.h"

int32_t speclight_c_read_version(spec_library_version_t* version) {
    return spec_get_library_version(version);
}
