/*
 * Copies the version macros into the caller's struct, refusing a null pointer before anything is
 * written through it.
 */
#include "speclight.h"
#include "speclight_version.h"

extern "C" int32_t spec_get_library_version(spec_library_version_t* version) {
    if (version == nullptr) return SPEC_ERR_PARAM;
    version->major = SPECLIGHT_VERSION_MAJOR;
    version->minor = SPECLIGHT_VERSION_MINOR;
    version->patch = SPECLIGHT_VERSION_PATCH;
    return SPEC_OK;
}
