/*
 * Turns a result code into its constant's spelling with one switch; every return is a string
 * literal, so callers never free it or receive null.
 */
#include "interface/result_codes.h"

#include "speclight.h"

namespace speclight {

const char* result_code_name(int32_t code) {
    switch (code) {
        case SPEC_OK:
            return "SPEC_OK";
        case SPEC_ERR_FAIL:
            return "SPEC_ERR_FAIL";
        case SPEC_ERR_PARAM:
            return "SPEC_ERR_PARAM";
        case SPEC_ERR_DATA:
            return "SPEC_ERR_DATA";
        case SPEC_ERR_CONFIG:
            return "SPEC_ERR_CONFIG";
        default:
            return "unknown result code";
    }
}

}  // namespace speclight
