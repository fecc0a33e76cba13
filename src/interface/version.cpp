#include "speclight.h"

extern "C" int32_t spec_get_library_version(spec_library_version_t* version) {
    if (version == nullptr) return SPEC_ERR_PARAM;
    version->major = 1;
    version->minor = 1;
    version->patch = 6;
    return SPEC_OK;
}
